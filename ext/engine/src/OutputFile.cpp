/*
 * Takes one output file from creating its context to writing its trailer. open builds the muxer
 * context, and open_io opens the byte stream and notes which local regular file a failed run may
 * remove. Streams report that they are ready through maybe_write_header. Packets that arrive
 * before the header wait in waiting_ and are muxed in arrival order once it is written. From then
 * on write_packet goes straight to mux, which rescales the packet, records progress and repairs
 * decoding time stamps before interleaved writing. close completes a good run, while discard
 * abandons a failed one and may delete the partial file.
 */
#include "OutputFile.h"

#include "qvffshim.h"

#include "CommandLine.h"
#include "EngineLog.h"
#include "LocalFile.h"
#include "platform/TLocalFiles.h"
#include "RunControl.h"

#include <algorithm>
#include <cinttypes>
#include <filesystem>
#include <system_error>

namespace qvengine {

// Closes the byte stream only when the format uses one (no AVFMT_NOFILE) and it is still open,
// then frees the context; OutputContextPtr calls this on reset or destruction.
void OutputContextDeleter::operator()(AVFormatContext *c) const noexcept
{
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
        qv_avio_close(&c->pb);
    avformat_free_context(c);
}

int OutputFile::interrupt_cb(void *opaque) noexcept
{
    // Writing is never cut short by a stop: the trailer must still reach the file.
    (void)opaque;
    return 0;
}

// AV_NOPTS_VALUE, meaning no output -ss, counts as 0, so callers can subtract the result from time
// stamps without checking it first.
int64_t OutputFile::start_time() const noexcept
{
    return opts.start_time == AV_NOPTS_VALUE ? 0 : opts.start_time;
}

int OutputFile::open()
{
    AVFormatContext *raw = nullptr;
    // A null format lets the context follow the URL; a context missing with no error code is
    // mapped to EINVAL, so callers always get a negative result on failure.
    const char *format = opts.format.empty() ? nullptr : opts.format.c_str();
    int ret = qv_alloc_output_context(&raw, nullptr, format, opts.url.c_str());
    if (ret < 0 || !raw) {
        if (format)
            log_error("Requested output format '%s' is not a suitable output format\n", format);
        else
            log_error("Unable to choose an output format for '%s'; use a standard extension for the filename "
                      "or specify the format manually.\n",
                      opts.url.c_str());
        return ret < 0 ? ret : AVERROR(EINVAL);
    }
    oc.reset(raw);
    // Installed before any I/O so that open_io can pass the same callback to qv_avio_open.
    oc->interrupt_callback.callback = &OutputFile::interrupt_cb;
    oc->interrupt_callback.opaque = this;
    return 0;
}

int OutputFile::open_io(bool no_overwrite)
{
    int ret = 0;
    // Formats flagged AVFMT_NOFILE open nothing here, so written_path_ stays empty and discard
    // never removes anything for them.
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        if (no_overwrite && avio_check(opts.url.c_str(), 0) >= 0) {
            log_error("File '%s' already exists. Exiting.\n", opts.url.c_str());
            return AVERROR(EEXIST);
        }
        // What was there before decides what a failed run may remove: only a regular file or nothing.
        const std::string path = local_file_path(opts.url);
        // A write-protected file is not replaced, also by root, whom the system would let write it.
        if (const std::string reason = quorvex::TLocalFiles::WriteProtection(path); !reason.empty()) {
            log_error("Could not open output file '%s': %s\n", opts.url.c_str(), reason.c_str());
            return AVERROR(EACCES);
        }
        std::error_code ec;
        // The status is read before the file is opened for writing, because opening creates or
        // replaces it. For a non-local URL the default file_status reads as not existing, and ec
        // keeps a failed lookup from throwing.
        const auto before = path.empty() ? std::filesystem::file_status{} : std::filesystem::status(path, ec);
        const bool existed = std::filesystem::exists(before);
        // Only a local path that was absent or held a regular file is recorded. Example: a device
        // path gives existed true but not regular, so removable is false and a failure only closes
        // it.
        const bool removable = !path.empty() && (!existed || std::filesystem::is_regular_file(before));
        Dict io_opts;
        // A copy is passed, so opts.dicts.format_opts stays as it was for the header, which copies
        // it again.
        av_dict_copy(io_opts.get(), opts.dicts.format_opts, 0);
        ret = qv_avio_open(&oc->pb, opts.url.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, io_opts.get());
        if (ret < 0) {
            log_error("Could not open output file '%s': %s\n", opts.url.c_str(), error_text(ret).c_str());
            return ret;
        }
        if (removable) {
            // The file itself, also when the name is a link to it.
            const std::filesystem::path real = std::filesystem::canonical(path, ec);
            // When canonical fails, the name as given is kept for a later removal.
            written_path_ = ec ? path : real.string();
            overwrote_ = existed;
        }
    }
    return 0;
}

// Returns 0 without writing until every stream has set initialized, so only the last stream to
// become ready writes the header. A muxing error during the flush stops it, and the remaining
// packets stay queued.
int OutputFile::maybe_write_header()
{
    if (header_written)
        return 0;
    for (const auto &s : streams)
        if (!s->initialized)
            return 0;
    Dict header_opts;
    av_dict_copy(header_opts.get(), opts.dicts.format_opts, 0);
    int ret = avformat_write_header(oc.get(), header_opts.get());
    if (ret < 0) {
        log_error("Could not write header for output file #%d (incorrect codec parameters ?): %s\n", index,
                  error_text(ret).c_str());
        return ret;
    }
    header_written = true;
    while (!waiting_.empty()) {
        PacketPtr p = std::move(waiting_.front());
        waiting_.pop_front();
        if ((ret = mux(p.get())) < 0)
            return ret;
    }
    return 0;
}

// Muxers refuse a decoding time stamp that goes back (a range cut from the middle of a program stream starts
// its sound a little before the last one muxed, for instance): such a packet is moved up to the last one, as
// the ffmpeg tool does, with a warning.
void OutputFile::fix_mux_timestamps(AVPacket *pkt, const AVStream *st)
{
    // Formats without time stamps take packets as they come and keep no last dts.
    if (oc->oformat->flags & AVFMT_NOTIMESTAMPS)
        return;
    // Grown lazily to the muxer's stream count; AV_NOPTS_VALUE marks a stream with nothing muxed
    // yet.
    if (last_mux_dts_.size() < oc->nb_streams)
        last_mux_dts_.resize(oc->nb_streams, AV_NOPTS_VALUE);
    int64_t &last = last_mux_dts_[pkt->stream_index];
    if (pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && pkt->dts > pkt->pts) {
        log_warning("Invalid DTS: %" PRId64 " PTS: %" PRId64 " in output stream %d:%d, replacing by guess\n", pkt->dts,
                    pkt->pts, index, pkt->stream_index);
        // With no earlier packet, next is INT64_MIN and the median is the smaller stamp. Example:
        // pts 100, dts 120 and last 104 give next 105 and median max(100, min(120, 105)) = 105, so
        // both stamps become 105.
        const int64_t next = last != AV_NOPTS_VALUE ? last + 1 : INT64_MIN;
        // The middle one of the three.
        const int64_t median = std::max(std::min(pkt->pts, pkt->dts), std::min(std::max(pkt->pts, pkt->dts), next));
        pkt->pts = pkt->dts = median;
    }
    const AVMediaType type = st->codecpar->codec_type;
    // Only audio, video and subtitle streams are held monotonic; other stream types keep their
    // stamps.
    if ((type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_SUBTITLE) &&
        pkt->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE) {
        // Strict formats need each dts above the last one, and AVFMT_TS_NONSTRICT formats accept
        // an equal one. Example: last 1000 and dts 998 on a strict format give max 1001; the gap
        // of 3 is logged even for audio, and dts becomes 1001.
        const int64_t max = last + !(oc->oformat->flags & AVFMT_TS_NONSTRICT);
        if (pkt->dts < max) {
            // Audio and subtitle gaps of one or two ticks are corrected silently; video is always
            // reported.
            if (max - pkt->dts > 2 || type == AVMEDIA_TYPE_VIDEO)
                log_warning("Non-monotonous DTS in output stream %d:%d; previous: %" PRId64 ", current: %" PRId64
                            "; changing to %" PRId64 "\n",
                            index, pkt->stream_index, last, pkt->dts, max);
            // pts is raised only when it was not already below dts; a missing pts (AV_NOPTS_VALUE,
            // the smallest int64) fails the test and stays missing.
            if (pkt->pts >= pkt->dts)
                pkt->pts = std::max(pkt->pts, max);
            pkt->dts = max;
        }
    }
    // Recorded after the repairs, so the next packet is compared with what the muxer actually got;
    // a missing dts resets the stream back to having no last dts.
    last = pkt->dts;
}

int OutputFile::mux(AVPacket *pkt)
{
    AVStream *st = oc->streams[pkt->stream_index];
    // The caller must have set pkt->time_base; afterwards the packet is in the muxer stream's time
    // base.
    av_packet_rescale_ts(pkt, pkt->time_base, st->time_base);
    pkt->time_base = st->time_base;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // Progress is the furthest end (stamp plus a non-negative duration) seen so far, so a late
    // packet never moves it back. Example: pts 90000 with duration 3000 in 1/90000 gives 1.0333 s.
    if (ts != AV_NOPTS_VALUE)
        converted_ = std::max(converted_, (ts + std::max<int64_t>(pkt->duration, 0)) * av_q2d(st->time_base));
    fix_mux_timestamps(pkt, st);
    // Counted before writing, so a packet the muxer refuses still counts.
    packets_++;
    const int ret = av_interleaved_write_frame(oc.get(), pkt);
    if (ret < 0) {
        log_error("Error muxing a packet for output file #%d: %s\n", index, error_text(ret).c_str());
        return ret;
    }
    return 0;
}

int OutputFile::write_packet(AVPacket *pkt)
{
    if (header_written)
        return mux(pkt);
    // Before the header, the reference moves into a queued packet and pkt is left blank; its
    // pts/dts stay in pkt->time_base until mux rescales them.
    PacketPtr held = make_packet();
    if (!held)
        return AVERROR(ENOMEM);
    av_packet_move_ref(held.get(), pkt);
    waiting_.push_back(std::move(held));
    return 0;
}

void OutputFile::discard(const std::string &reason) noexcept
{
    // Set first, so a later close() returns 0 and no trailer is written over the abandoned output.
    closed = true;
    // oc is empty when open failed, and the byte stream may already be closed.
    if (oc && oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
        qv_avio_close(&oc->pb);
    if (written_path_.empty())
        return;
    // Every exception is caught here because the method is noexcept.
    try {
        std::error_code ec;
        // The path is removed only while it is still a regular file; a name that now holds
        // anything else is left in place and reported.
        if (!std::filesystem::is_regular_file(written_path_, ec) || !std::filesystem::remove(written_path_, ec)) {
            log_warning("Could not remove the incomplete output file '%s'%s%s\n", written_path_.c_str(), ec ? ": " : "",
                        ec ? ec.message().c_str() : "");
            return;
        }
        if (overwrote_) {
            // The old content is gone already; the user must learn that the file was replaced, not kept.
            log_error("%s%sthe existing file '%s' was overwritten by this conversion, and its incomplete "
                      "replacement was removed\n",
                      reason.c_str(), reason.empty() ? "" : "; ", opts.url.c_str());
        } else {
            log_verbose("Removed the incomplete output file '%s'\n", opts.url.c_str());
        }
    } catch (...) {
        // Out of memory while reporting: the file state stays as it is.
    }
    // On a failed removal the early return skips this, so a second discard tries again.
    written_path_.clear();
}

int OutputFile::close()
{
    // Returns 0 after an earlier close or discard.
    if (closed)
        return 0;
    closed = true;
    int ret = 0;
    if (!header_written) {
        // A stream that never initialized fails the run with EINVAL before any header is
        // attempted; otherwise the header is written now, which also flushes the waiting packets.
        for (const auto &s : streams)
            if (!s->initialized) {
                log_error("Output file #%d: stream #%d could not be set up (nothing reached it)\n", index,
                          s->st->index);
                return AVERROR(EINVAL);
            }
        if ((ret = maybe_write_header()) < 0)
            return ret;
    }
    if ((ret = av_write_trailer(oc.get())) < 0) {
        log_error("Error writing trailer of %s: %s\n", opts.url.c_str(), error_text(ret).c_str());
        return ret;
    }
    // The byte stream is closed only after the trailer has been written, and its close error is
    // returned as the run's result.
    if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
        if ((ret = qv_avio_close(&oc->pb)) < 0) {
            log_error("Error closing file %s: %s\n", opts.url.c_str(), error_text(ret).c_str());
            return ret;
        }
    }
    return 0;
}

} // namespace qvengine
