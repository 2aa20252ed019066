// convert_progress IN OUT: converts IN to OUT (format and codecs from OUT's extension) with a progress bar.
// The first Ctrl-C stops the conversion cleanly; OUT stays playable up to that point.
#include "convert/TAVConverter.h"
#include "platform/MainThread.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

std::atomic<bool> Interrupted{false};

void OnInterrupt(int) {
    Interrupted = true;
}

// A file name as one argument of the command line: in double quotes, with its own double quotes doubled.
std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

void DrawBar(int percent) {
    const int width = 40;
    const int done = width * percent / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(done, '#').c_str(),
                 std::string(width - done, ' ').c_str(), percent);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: convert_progress IN OUT\n");
        return 2;
    }
    try {
        // Events are delivered to the thread that pumps the dispatcher: this one.
        quorvex::SetMainThread();
        quorvex::TAVConverter converter(nullptr);
        bool completed = false;
        std::string error;
        converter.OnComplete = [&](quorvex::TObject*) { completed = true; };
        converter.OnError = [&](quorvex::TObject*, const std::string& message, const std::string& lastLog,
                                bool&) { error = message.empty() ? lastLog : message; };

        std::signal(SIGINT, OnInterrupt);
        converter.Convert("-y -i " + Quoted(argv[1]) + " " + Quoted(argv[2]));
        bool stopping = false;
        while (converter.Busy()) {
            quorvex::CheckSynchronize(100); // runs the converter's events, waits at most 100 ms
            if (Interrupted && !stopping) {
                stopping = true;
                converter.Stop();
            }
            DrawBar(converter.Progress());
        }
        std::fprintf(stderr, "\n");
        if (stopping) {
            std::fprintf(stderr, "stopped\n");
            return 130;
        }
        if (!completed) {
            std::fprintf(stderr, "convert_progress: %s\n",
                         error.empty() ? "conversion failed" : error.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "convert_progress: %s\n", e.what());
        return 1;
    }
}
