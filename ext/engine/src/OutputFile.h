// Muxing of one output file: the output context (registered formats and schemes through the shim), the
// header once every stream is ready (packets wait until then), interleaved writing and the trailer.
#pragma once

#include "FFPtr.h"
#include "OutputStream.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qvengine {

class FileOptions;
class RunControl;

struct OutputContextDeleter {
    void operator()(AVFormatContext *c) const noexcept;
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

class OutputFile {
public:
    OutputFile(FileOptions &options, int file_index, RunControl &control) noexcept
        : opts(options), index(file_index), control_(control)
    {
    }

    // Creates the context (format chosen by -f or by the file name); nothing is written yet.
    int open();
    // Opens the file itself once its streams are set up; `no_overwrite` refuses an existing file.
    int open_io(bool no_overwrite);
    // A packet of stream st (pts/dts in pkt->time_base); the muxer takes the reference.
    int write_packet(AVPacket *pkt);
    // Writes the header when every stream is ready.
    int maybe_write_header();
    // Writes the header if still missing (all streams must be ready) and the trailer.
    int close();
    // After a failed run: closes the file without finishing it and removes it when this run created it,
    // or when it overwrote a regular file that existed before (then says so at error level, after the
    // reason of the failure). Devices, pipes and other schemes are only closed.
    // `reason` is the text of the failure, repeated in that line.
    void discard(const std::string &reason) noexcept;
    // Output written so far, seconds from the output's start.
    double converted_seconds() const noexcept { return converted_; }
    int64_t packets_written() const noexcept { return packets_; }
    int64_t start_time() const noexcept;

    FileOptions &opts;
    const int index;
    OutputContextPtr oc;
    std::vector<std::unique_ptr<OutputStream>> streams;
    bool header_written = false;
    bool closed = false;

private:
    static int interrupt_cb(void *opaque) noexcept;
    int mux(AVPacket *pkt);
    void fix_mux_timestamps(AVPacket *pkt, const AVStream *st);

    RunControl &control_;
    std::string written_path_; // the local regular file open_io created or overwrote, "" for none
    bool overwrote_ = false; // written_path_ existed before this run
    std::deque<PacketPtr> waiting_;
    double converted_ = 0;
    int64_t packets_ = 0;
    std::vector<int64_t> last_mux_dts_; // per muxer stream, in its time base
};

} // namespace qvengine
