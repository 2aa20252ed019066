// probe_streams FILE: opens FILE with TAVProbe and prints what it holds.
#include "probe/TAVProbe.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: probe_streams FILE\n");
        return 2;
    }
    try {
        // The probe loads FFmpeg itself; nothing else needs to be set up.
        quorvex::TAVProbe probe;
        probe.SetFileName(argv[1]);
        probe.SetActive(true); // throws with a readable message when the file cannot be opened

        std::printf("%s: %s, %.2f s, %d streams\n", argv[1], probe.Format().c_str(), probe.Duration(),
                    probe.StreamCount());
        if (probe.HasVideo()) {
            std::printf("  video (stream %d): %s %dx%d at %.3f fps, %d bit/s\n", probe.VideoStreamIndex(),
                        probe.VideoEncoderName().c_str(), probe.VideoWidth(), probe.VideoHeight(),
                        probe.VideoFrameRate(), probe.VideoBitrate());
        }
        if (probe.HasAudio()) {
            std::printf("  audio: %s, %d Hz, %d channels, %d bit/s\n", probe.AudioEncoderName().c_str(),
                        probe.SampleRate(), probe.Channels(), probe.AudioBitrate());
        }
        for (int i = 0; i < probe.ChapterCount(); ++i) {
            // Chapter times are in microseconds.
            std::printf("  chapter %d: %.2f - %.2f s\n", i + 1, probe.GetChapterStart(i) / 1e6,
                        probe.GetChapterEnd(i) / 1e6);
        }
        probe.SetActive(false);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "probe_streams: %s\n", e.what());
        return 1;
    }
}
