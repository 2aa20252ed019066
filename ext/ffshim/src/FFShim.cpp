// Registries, nested connections and open helpers on FFmpeg's public API (see ../README.md).
#include "qvffshim.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/time.h>
}

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Gives each shim entry point C linkage and default visibility, so it is exported from the shared
// library even when other symbols are built hidden.
#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Buffer size of a custom AVIOContext from qv_avio_open when the protocol left max_packet_size at
// 0.
constexpr int kIoBufferSize = 32768;

// Registries. Guarded by registryMutex; records are owned by whoever registered them.
std::mutex registryMutex;
// Searched front to back. addOrReplace keeps names unique, so at most one record matches a scheme.
std::vector<const URLProtocol*> protocols;
std::vector<const AVInputFormat*> inputFormats;
std::vector<const AVOutputFormat*> outputFormats;

// Walks the list once and must run under registryMutex. The same pointer already present returns
// untouched, so duplicate registration is a no-op. A different record with an equal name takes
// that slot, keeping its place in registration order. Anything else is appended.
template <class T> void addOrReplace(std::vector<const T*>& list, const T* record, const char* name) {
    for (auto& existing : list) {
        if (existing == record) {
            return;
        }
        if (std::strcmp(existing->name, name) == 0) {
            existing = record;
            return;
        }
    }
    list.push_back(record);
}

// The scheme of url ("stream" for "stream:12.mp4"), or empty when the text has none.
std::string_view schemeOf(const char* url) {
    // A null url becomes empty text, so the scan stops at once and no scheme is reported.
    std::string_view text(url ? url : "");
    std::size_t n = 0;
    // Scans the characters a scheme may contain; for "rtp+udp:host" the scan stops at ':' with n =
    // 7.
    while (n < text.size() && (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '+' ||
                               text[n] == '-' || text[n] == '.' || text[n] == '_')) {
        ++n;
    }
    // Needs at least one scheme character followed by ':'. "/tmp/a.mp4" stops with n = 0, and
    // "a.mp4" scans to the end (the dot is allowed). Both yield an empty scheme.
    if (n == 0 || n >= text.size() || text[n] != ':') {
        return {};
    }
    return text.substr(0, n);
}

// A null list restricts nothing and matches every name. Otherwise each comma-separated item is
// compared exactly and case-sensitively: "file,stream" contains "stream" but not "str" or
// "Stream".
bool listContains(const char* list, std::string_view name) {
    if (!list) {
        return true;
    }
    std::string_view rest(list);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        if (item == name) {
            return true;
        }
        if (comma == std::string_view::npos) {
            // No comma left means the item just compared was the last one.
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Frees everything of a context made by openRegistered/ffurl_open_whitelist except what url_close frees.
void freeUrlContext(URLContext* h) {
    // Tolerates partly built contexts, so every failure path of the open functions can call it. It
    // does not touch inner or call url_close; closeUrl does those first.
    if (!h) {
        return;
    }
    if (h->priv_data) {
        // av_opt_free is only valid when priv_data starts with an AVClass pointer, which
        // openRegistered writes only when the protocol has a class.
        if (h->prot && h->prot->priv_data_class) {
            av_opt_free(h->priv_data);
        }
        av_freep(&h->priv_data);
    }
    av_freep(&h->filename);
    av_freep(&h->protocol_whitelist);
    av_freep(&h->protocol_blacklist);
    av_free(h);
}

// Opens url through a registered protocol prot. On success *out owns a new context.
int openRegistered(URLContext** out, const URLProtocol* prot, const char* url, int flags,
                   const AVIOInterruptCB* int_cb, AVDictionary** options, const char* whitelist,
                   const char* blacklist) {
    // A URL without a scheme reaches this point only for a local FIFO path. It is checked against
    // the lists under FFmpeg's name for plain paths.
    std::string_view scheme = schemeOf(url);
    if (scheme.empty()) {
        scheme = "file"; // a plain path, as FFmpeg names it
    }
    // Lists in the options dictionary take precedence over the whitelist and blacklist arguments.
    const AVDictionaryEntry* wl = options ? av_dict_get(*options, "protocol_whitelist", nullptr, 0) : nullptr;
    const AVDictionaryEntry* bl = options ? av_dict_get(*options, "protocol_blacklist", nullptr, 0) : nullptr;
    const char* allowed = wl ? wl->value : whitelist;
    const char* refused = bl ? bl->value : blacklist;
    // Both lists are checked before anything is allocated, so a refused scheme costs nothing to
    // undo.
    if (allowed && !listContains(allowed, scheme)) {
        av_log(nullptr, AV_LOG_ERROR, "Protocol '%.*s' not on whitelist '%s'!\n",
               static_cast<int>(scheme.size()), scheme.data(), allowed);
        return AVERROR(EINVAL);
    }
    if (refused && listContains(refused, scheme)) {
        av_log(nullptr, AV_LOG_ERROR, "Protocol '%.*s' on blacklist '%s'!\n", static_cast<int>(scheme.size()),
               scheme.data(), refused);
        return AVERROR(EINVAL);
    }
    // AVIO_FLAG_READ_WRITE needs both callbacks; a missing one fails with ENOSYS before
    // allocation.
    if ((flags & AVIO_FLAG_READ) && !prot->url_read) {
        return AVERROR(ENOSYS);
    }
    if ((flags & AVIO_FLAG_WRITE) && !prot->url_write) {
        return AVERROR(ENOSYS);
    }

    auto* h = static_cast<URLContext*>(av_mallocz(sizeof(URLContext)));
    if (!h) {
        return AVERROR(ENOMEM);
    }
    h->prot = prot;
    h->flags = flags;
    h->filename = av_strdup(url);
    // A protocol without url_seek is marked streamed.
    h->is_streamed = prot->url_seek ? 0 : 1;
    h->is_connected = 0;
    if (int_cb) {
        h->interrupt_callback = *int_cb;
    }
    // An explicit list wins over the protocol's default_whitelist. If the caller gives none and
    // the protocol's default is "file,crypto", that string is copied and later passed on to nested
    // opens.
    const char* effectiveWhitelist = allowed ? allowed : prot->default_whitelist;
    if (effectiveWhitelist) {
        h->protocol_whitelist = av_strdup(effectiveWhitelist);
    }
    if (refused) {
        h->protocol_blacklist = av_strdup(refused);
    }
    // Any failed string copy is reported as ENOMEM, and the partly built context is freed.
    if (!h->filename || (effectiveWhitelist && !h->protocol_whitelist) ||
        (refused && !h->protocol_blacklist)) {
        freeUrlContext(h);
        return AVERROR(ENOMEM);
    }
    // With a class set, priv_data's first member is taken to be the AVClass pointer. It is written
    // before av_opt_set_defaults so the option system can find the options. av_opt_set_dict then
    // consumes the matching entries from options.
    if (prot->priv_data_size > 0) {
        h->priv_data = av_mallocz(static_cast<size_t>(prot->priv_data_size));
        if (!h->priv_data) {
            freeUrlContext(h);
            return AVERROR(ENOMEM);
        }
        if (prot->priv_data_class) {
            *static_cast<const AVClass**>(h->priv_data) = prot->priv_data_class;
            av_opt_set_defaults(h->priv_data);
            if (options) {
                av_opt_set_dict(h->priv_data, options);
            }
        }
    }

    // A connection opened from inside the protocol inherits its whitelist through the options.
    AVDictionary* localOptions = nullptr;
    // Without caller options, a temporary dictionary still carries the lists to nested opens; it
    // is freed right after the open.
    AVDictionary** openOptions = options ? options : &localOptions;
    if (h->protocol_whitelist) {
        // AV_DICT_DONT_OVERWRITE keeps an entry already present. That entry is the one that set
        // the list, so the value does not change.
        av_dict_set(openOptions, "protocol_whitelist", h->protocol_whitelist, AV_DICT_DONT_OVERWRITE);
    }
    if (h->protocol_blacklist) {
        av_dict_set(openOptions, "protocol_blacklist", h->protocol_blacklist, AV_DICT_DONT_OVERWRITE);
    }

    // url_open2 is preferred because it receives the options dictionary.
    int ret = prot->url_open2  ? prot->url_open2(h, url, flags, openOptions)
              : prot->url_open ? prot->url_open(h, url, flags)
                               : AVERROR(ENOSYS);
    // The lists are options of the connection itself: consumed, as FFmpeg's URL layer consumes them, so a
    // caller that checks for unused options (the image muxer does) does not fail.
    av_dict_set(openOptions, "protocol_whitelist", nullptr, 0);
    av_dict_set(openOptions, "protocol_blacklist", nullptr, 0);
    av_dict_free(&localOptions);
    // On failure is_connected is still 0, so url_close is never called for a failed open. Only
    // memory is released.
    if (ret < 0) {
        freeUrlContext(h);
        return ret;
    }
    // closeUrl calls url_close only when this flag is set, which pairs every successful url_open
    // with one url_close.
    h->is_connected = 1;
    *out = h;
    return 0;
}

// A registered connection is closed through url_close. An FFmpeg connection is closed by closing
// inner. The close result is returned after the context memory is freed.
int closeUrl(URLContext* h) {
    if (!h) {
        return 0;
    }
    int ret = 0;
    if (h->prot) {
        if (h->is_connected && h->prot->url_close) {
            ret = h->prot->url_close(h);
        }
    } else if (h->inner) {
        ret = avio_closep(&h->inner);
    }
    freeUrlContext(h);
    return ret;
}

// --- custom AVIOContext over a registered protocol -------------------------------------------------------

// A protocol read that answers AVERROR(EAGAIN) is asked again, as FFmpeg's own URL layer does, until it
// delivers, fails or the caller's interrupt callback asks to stop (AVERROR_EXIT). 0 becomes AVERROR_EOF.
int protocolRead(URLContext* h, unsigned char* buf, int size) {
    // The first five EAGAIN answers are retried at once; each later one sleeps 1 ms. A protocol
    // that stays busy is polled about a thousand times a second until it answers or the callback
    // interrupts.
    int fastRetries = 5;
    for (;;) {
        int ret = h->prot->url_read(h, buf, size);
        if (ret != AVERROR(EAGAIN)) {
            // A zero-byte read is turned into AVERROR_EOF, so callers never see 0 as a successful
            // read.
            return ret == 0 ? AVERROR_EOF : ret;
        }
        if (h->interrupt_callback.callback && h->interrupt_callback.callback(h->interrupt_callback.opaque)) {
            return AVERROR_EXIT;
        }
        if (fastRetries > 0) {
            --fastRetries;
        } else {
            av_usleep(1000);
        }
    }
}

// Callbacks for avio_alloc_context; opaque is always the URLContext that qv_avio_open made with
// openRegistered.
int customRead(void* opaque, uint8_t* buf, int size) {
    return protocolRead(static_cast<URLContext*>(opaque), buf, size);
}

int customWrite(void* opaque, uint8_t* buf, int size) {
    auto* h = static_cast<URLContext*>(opaque);
    if (!h->prot->url_write) {
        return AVERROR(ENOSYS);
    }
    return h->prot->url_write(h, buf, size);
}

int64_t customSeek(void* opaque, int64_t offset, int whence) {
    auto* h = static_cast<URLContext*>(opaque);
    if (!h->prot->url_seek) {
        return AVERROR(ENOSYS);
    }
    // AVSEEK_FORCE is stripped so the protocol sees exactly SEEK_SET, SEEK_CUR, SEEK_END or
    // AVSEEK_SIZE.
    return h->prot->url_seek(h, offset, whence & ~AVSEEK_FORCE);
}

// --- named pipes -----------------------------------------------------------------------------------------

// A local path (no scheme, or "file:") that names a FIFO; such inputs are read through fifoProtocol.
bool isLocalFifo(const char* url) {
    // "file:" is five characters, so path starts right after it. Any other scheme means the URL is
    // not a local path. stat follows symlinks, so a link to a FIFO counts.
    std::string_view scheme = schemeOf(url);
    const char* path = url;
    if (scheme == "file") {
        path = url + 5;
    } else if (!scheme.empty()) {
        return false;
    }
    struct stat st {};
    return path && *path && ::stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool interrupted(URLContext* h) {
    return h->interrupt_callback.callback && h->interrupt_callback.callback(h->interrupt_callback.opaque);
}

// Private data of fifoProtocol, allocated zeroed by openRegistered from priv_data_size.
struct FifoState {
    int fd;
};

// Opening a FIFO for reading blocks in the kernel until a writer appears, where no interrupt callback can
// reach it. The pipe is opened without blocking instead, and the wait for the writer's first bytes (or for
// the writer to come and go) polls in short slices that ask the interrupt callback in between.
int fifoOpen(URLContext* h, const char* url, int flags) {
    // Only reading is supported.
    if (flags & AVIO_FLAG_WRITE) {
        return AVERROR(ENOSYS);
    }
    const char* path = schemeOf(url) == "file" ? url + 5 : url;
    // O_NONBLOCK lets the open return at once even with no writer. O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return AVERROR(errno);
    }
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Each wait is at most 50 ms, so the interrupt callback is asked again after each slice.
        const int n = ::poll(&p, 1, 50);
        if (n > 0) {
            // A hangup also wakes poll. The following read tells end of input (0) from data.
            break; // data, or a writer that has come and gone: reads tell which
        }
        // Timeouts (n == 0) and EINTR fall through to the interrupt check and loop again.
        if (n < 0 && errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return AVERROR(error);
        }
        if (interrupted(h)) {
            ::close(fd);
            av_log(nullptr, AV_LOG_ERROR, "Nothing was written to the pipe '%s'\n", path);
            return AVERROR_EXIT;
        }
    }
    // The descriptor is stored only on success. A failed open leaves is_connected at 0, so
    // fifoClose is not reached.
    static_cast<FifoState*>(h->priv_data)->fd = fd;
    return 0;
}

// Waits for data in slices as the open does; 0 (every writer gone) is the end of the input.
int fifoRead(URLContext* h, unsigned char* buf, int size) {
    // The descriptor is still non-blocking. An empty pipe with a writer present answers EAGAIN and
    // leads to the timed wait below.
    const int fd = static_cast<FifoState*>(h->priv_data)->fd;
    for (;;) {
        const ssize_t n = ::read(fd, buf, static_cast<size_t>(size));
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            return AVERROR_EOF;
        }
        // Only EAGAIN and EINTR lead to waiting; any other errno is returned as an error code.
        if (errno != EAGAIN && errno != EINTR) {
            return AVERROR(errno);
        }
        if (interrupted(h)) {
            return AVERROR_EXIT;
        }
        // The poll result is ignored; the next read decides what happened.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
}

// Setting fd to -1 makes a second call do nothing.
int fifoClose(URLContext* h) {
    auto* state = static_cast<FifoState*>(h->priv_data);
    if (state && state->fd >= 0) {
        ::close(state->fd);
        state->fd = -1;
    }
    return 0;
}

// Not in the registry, so qv_find_protocol never returns it and other file URLs keep FFmpeg's own
// handling. qv_avio_open picks it only for local FIFOs opened for reading. Its name "file" is what
// the open's whitelist check compares against.
const URLProtocol fifoProtocol = [] {
    URLProtocol p{};
    p.name = "file";
    p.url_open = fifoOpen;
    p.url_read = fifoRead;
    p.url_close = fifoClose;
    p.priv_data_size = sizeof(FifoState);
    return p;
}();

// Default hooks of a fresh format context, taken once; used for URLs the registry does not serve.
struct DefaultHooks {
    // Both stay null if the probe context cannot be allocated. hookOpen then fails with ENOSYS,
    // and hookClose2 falls back to avio_close.
    int (*io_open)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    int (*io_close2)(AVFormatContext*, AVIOContext*) = nullptr;
};

const DefaultHooks& defaultHooks() {
    // Initialised once, in a thread-safe way, from a throwaway context that never had the shim's
    // hooks. This yields FFmpeg's own defaults and cannot lead back to hookOpen.
    static const DefaultHooks hooks = [] {
        DefaultHooks h;
        if (AVFormatContext* probe = avformat_alloc_context()) {
            h.io_open = probe->io_open;
            h.io_close2 = probe->io_close2;
            avformat_free_context(probe);
        }
        return h;
    }();
    return hooks;
}

// Registered schemes go through qv_avio_open with the format context's interrupt callback.
// Everything else, FIFOs included, goes to FFmpeg's default hook.
int hookOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    if (qv_find_protocol(url)) {
        return qv_avio_open(pb, url, flags, &s->interrupt_callback, options);
    }
    const DefaultHooks& hooks = defaultHooks();
    if (!hooks.io_open) {
        return AVERROR(ENOSYS);
    }
    return hooks.io_open(s, pb, url, flags, options);
}

// Custom contexts are recognised by their callbacks and must be torn down by qv_avio_close. Others
// go to the default hook, or to avio_close if none was captured.
int hookClose2(AVFormatContext* s, AVIOContext* pb) {
    if (qv_avio_is_custom(pb)) {
        return qv_avio_close(&pb);
    }
    const DefaultHooks& hooks = defaultHooks();
    if (hooks.io_close2) {
        return hooks.io_close2(s, pb);
    }
    return avio_close(pb);
}

} // namespace

// --- registries -------------------------------------------------------------------------------------------

#ifndef QV_SHIM_OMIT_ffurl_register_protocol
QV_EXPORT int ffurl_register_protocol(const URLProtocol* protocol) {
    // An empty name is rejected too, since schemeOf never yields an empty scheme to match it.
    if (!protocol || !protocol->name || !*protocol->name) {
        return AVERROR(EINVAL);
    }
    std::lock_guard lock(registryMutex);
    addOrReplace(protocols, protocol, protocol->name);
    return 0;
}
#endif

// prev is located by pointer, so each step is linear. A prev that is no longer registered, for
// example one replaced between calls, ends the walk with NULL.
QV_EXPORT const URLProtocol* ffurl_protocol_next(const URLProtocol* prev) {
    std::lock_guard lock(registryMutex);
    if (!prev) {
        return protocols.empty() ? nullptr : protocols.front();
    }
    auto it = std::find(protocols.begin(), protocols.end(), prev);
    if (it == protocols.end() || ++it == protocols.end()) {
        return nullptr;
    }
    return *it;
}

// The scheme is matched to names exactly and case-sensitively, so "STREAM:x" does not reach a
// protocol named "stream". A URL without a scheme never matches.
QV_EXPORT const URLProtocol* qv_find_protocol(const char* url) {
    std::string_view scheme = schemeOf(url);
    if (scheme.empty()) {
        return nullptr;
    }
    std::lock_guard lock(registryMutex);
    for (const URLProtocol* p : protocols) {
        if (scheme == p->name) {
            return p;
        }
    }
    return nullptr;
}

QV_EXPORT void av_register_input_format(const AVInputFormat* format) {
    if (!format || !format->name) {
        return;
    }
    std::lock_guard lock(registryMutex);
    addOrReplace(inputFormats, format, format->name);
}

QV_EXPORT void av_register_output_format(const AVOutputFormat* format) {
    if (!format || !format->name) {
        return;
    }
    std::lock_guard lock(registryMutex);
    addOrReplace(outputFormats, format, format->name);
}

QV_EXPORT const AVInputFormat* qv_find_input_format(const char* short_name) {
    if (!short_name) {
        return nullptr;
    }
    {
        // The scope releases the lock before av_find_input_format, so FFmpeg's lookup runs
        // unlocked.
        std::lock_guard lock(registryMutex);
        for (const AVInputFormat* f : inputFormats) {
            if (std::strcmp(f->name, short_name) == 0) {
                return f;
            }
        }
    }
    return av_find_input_format(short_name);
}

QV_EXPORT const AVOutputFormat* qv_guess_format(const char* short_name, const char* filename,
                                                const char* mime_type) {
    {
        std::lock_guard lock(registryMutex);
        for (const AVOutputFormat* f : outputFormats) {
            // With a short_name, only an exact name match selects a registered format. An
            // unregistered name skips the extension scan and goes straight to FFmpeg.
            if (short_name && std::strcmp(f->name, short_name) == 0) {
                return f;
            }
        }
        // Extensions are tried only when no name is given. For "out.xyz" with a registered format
        // listing "xyz", that format wins over FFmpeg's. mime_type is consulted only by FFmpeg's
        // lookup.
        if (!short_name && filename) {
            for (const AVOutputFormat* f : outputFormats) {
                if (f->extensions && av_match_ext(filename, f->extensions)) {
                    return f;
                }
            }
        }
    }
    return av_guess_format(short_name, filename, mime_type);
}

// --- nested connections -----------------------------------------------------------------------------------

QV_EXPORT int ffurl_open_whitelist(URLContext** puc, const char* filename, int flags,
                                   const AVIOInterruptCB* int_cb, AVDictionary** options,
                                   const char* whitelist, const char* blacklist, URLContext* /*parent*/) {
    // parent is accepted for signature compatibility and not used.
    if (!puc || !filename) {
        return AVERROR(EINVAL);
    }
    *puc = nullptr;
    // Registered schemes handle both lists inside openRegistered.
    if (const URLProtocol* prot = qv_find_protocol(filename)) {
        return openRegistered(puc, prot, filename, flags, int_cb, options, whitelist, blacklist);
    }

    AVDictionary* localOptions = nullptr;
    AVDictionary** openOptions = options ? options : &localOptions;
    // FFmpeg's path receives the lists as options. AV_DICT_DONT_OVERWRITE keeps entries already in
    // the options, giving the same precedence as openRegistered.
    if (whitelist) {
        av_dict_set(openOptions, "protocol_whitelist", whitelist, AV_DICT_DONT_OVERWRITE);
    }
    if (blacklist) {
        av_dict_set(openOptions, "protocol_blacklist", blacklist, AV_DICT_DONT_OVERWRITE);
    }
    auto* h = static_cast<URLContext*>(av_mallocz(sizeof(URLContext)));
    if (!h) {
        av_dict_free(&localOptions);
        return AVERROR(ENOMEM);
    }
    h->filename = av_strdup(filename);
    h->flags = flags;
    if (int_cb) {
        h->interrupt_callback = *int_cb;
    }
    // A failed filename copy reports ENOMEM without opening anything.
    int ret = h->filename ? avio_open2(&h->inner, filename, flags, int_cb, openOptions) : AVERROR(ENOMEM);
    av_dict_free(&localOptions);
    if (ret < 0) {
        freeUrlContext(h);
        return ret;
    }
    // Streamed unless the inner context supports normal seeking.
    h->is_streamed = (h->inner->seekable & AVIO_SEEKABLE_NORMAL) ? 0 : 1;
    h->is_connected = 1;
    *puc = h;
    return 0;
}

// Its signature has the shape of avio_alloc_context's read callback. size 0 is passed through;
// only negative sizes are rejected.
QV_EXPORT int ffurl_read2(void* urlcontext, unsigned char* buf, int size) {
    auto* h = static_cast<URLContext*>(urlcontext);
    if (!h || !buf || size < 0) {
        return AVERROR(EINVAL);
    }
    // A context opened without AVIO_FLAG_READ answers AVERROR(EIO).
    if (!(h->flags & AVIO_FLAG_READ)) {
        return AVERROR(EIO);
    }
    if (h->prot) {
        return protocolRead(h, buf, size);
    }
    // avio_read_partial returns what is available without filling the whole buffer. 0 becomes
    // AVERROR_EOF, matching protocolRead.
    int ret = avio_read_partial(h->inner, buf, size);
    return ret == 0 ? AVERROR_EOF : ret;
}

QV_EXPORT int64_t ffurl_seek2(void* urlcontext, int64_t pos, int whence) {
    auto* h = static_cast<URLContext*>(urlcontext);
    if (!h) {
        return AVERROR(EINVAL);
    }
    // AVSEEK_FORCE is dropped for both kinds of connection.
    whence &= ~AVSEEK_FORCE;
    if (h->prot) {
        return h->prot->url_seek ? h->prot->url_seek(h, pos, whence) : AVERROR(ENOSYS);
    }
    if (whence == AVSEEK_SIZE) {
        // For FFmpeg connections a size query is answered by avio_size.
        return avio_size(h->inner);
    }
    return avio_seek(h->inner, pos, whence);
}

QV_EXPORT int ffurl_close(URLContext* h) {
    return closeUrl(h);
}

// --- AVIOContexts and the open helpers --------------------------------------------------------------------

QV_EXPORT int qv_avio_open(AVIOContext** pb, const char* url, int flags, const AVIOInterruptCB* int_cb,
                           AVDictionary** options) {
    // Resolution order: the registry, then a local FIFO for reads, then avio_open2.
    // "stream:12.mp4" with "stream" registered gets custom I/O; a FIFO path gets fifoProtocol; an
    // http URL goes to FFmpeg.
    if (!pb || !url) {
        return AVERROR(EINVAL);
    }
    *pb = nullptr;
    const URLProtocol* prot = qv_find_protocol(url);
    if (!prot && !(flags & AVIO_FLAG_WRITE) && isLocalFifo(url)) {
        prot = &fifoProtocol;
    }
    if (!prot) {
        return avio_open2(pb, url, flags, int_cb, options);
    }
    URLContext* h = nullptr;
    // No list arguments are passed here, so only lists in the options (or a protocol default)
    // restrict nested opens.
    int ret = openRegistered(&h, prot, url, flags, int_cb, options, nullptr, nullptr);
    if (ret < 0) {
        return ret;
    }
    // A protocol that sets a packet size gets buffers and requests of that size, as in FFmpeg.
    const int bufferSize = h->max_packet_size > 0 ? h->max_packet_size : kIoBufferSize;
    // The buffer passes to the AVIOContext. qv_avio_close frees it through ctx->buffer, which avio
    // may have replaced.
    auto* buffer = static_cast<unsigned char*>(av_malloc(static_cast<size_t>(bufferSize)));
    // write_flag follows AVIO_FLAG_WRITE. All three callbacks are always installed;
    // qv_avio_is_custom relies on them being present.
    AVIOContext* ctx = buffer ? avio_alloc_context(buffer, bufferSize, (flags & AVIO_FLAG_WRITE) ? 1 : 0, h,
                                                   customRead, customWrite, customSeek)
                              : nullptr;
    if (!ctx) {
        av_free(buffer);
        closeUrl(h);
        return AVERROR(ENOMEM);
    }
    // Seekability follows whether the protocol has url_seek.
    ctx->seekable = prot->url_seek ? AVIO_SEEKABLE_NORMAL : 0;
    ctx->max_packet_size = h->max_packet_size;
    *pb = ctx;
    return 0;
}

QV_EXPORT int qv_avio_is_custom(const AVIOContext* pb) {
    // Identification is by callback pointers alone, so both registered-protocol and FIFO contexts
    // count as custom.
    return pb && pb->read_packet == customRead && pb->seek == customSeek;
}

QV_EXPORT int qv_avio_close(AVIOContext** pb) {
    if (!pb || !*pb) {
        return 0;
    }
    if (!qv_avio_is_custom(*pb)) {
        return avio_closep(pb);
    }
    // *pb is cleared first, so the caller never holds a pointer to the freed context.
    AVIOContext* ctx = *pb;
    *pb = nullptr;
    // Flushing pushes buffered writes through customWrite while the connection is still open. The
    // error it may set is read before the context is freed.
    avio_flush(ctx);
    int ioError = ctx->error;
    auto* h = static_cast<URLContext*>(ctx->opaque);
    // avio_context_free does not release the buffer, so it is freed here first.
    av_freep(&ctx->buffer);
    avio_context_free(&ctx);
    int ret = closeUrl(h);
    // A write error takes precedence over the close result.
    return ioError < 0 ? ioError : ret;
}

QV_EXPORT void qv_install_io_hooks(AVFormatContext* ctx) {
    if (!ctx) {
        return;
    }
    // Forces the one-time capture of the defaults now, rather than during the first nested open.
    defaultHooks();
    ctx->io_open = hookOpen;
    ctx->io_close2 = hookClose2;
}

QV_EXPORT int qv_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                            AVDictionary** options) {
    if (!ps || !url) {
        return AVERROR(EINVAL);
    }
    // A caller-provided context is reused, so its interrupt callback and settings apply.
    AVFormatContext* ctx = *ps ? *ps : avformat_alloc_context();
    if (!ctx) {
        return AVERROR(ENOMEM);
    }
    qv_install_io_hooks(ctx);

    AVIOContext* custom = nullptr;
    // Custom I/O is made only when the caller supplied no pb, the URL is registered or a local
    // FIFO, and the format does not open its own input (AVFMT_NOFILE).
    if (!ctx->pb && (qv_find_protocol(url) || isLocalFifo(url)) && !(fmt && (fmt->flags & AVFMT_NOFILE))) {
        int ret = qv_avio_open(&custom, url, AVIO_FLAG_READ, &ctx->interrupt_callback, options);
        if (ret < 0) {
            // On failure even a caller-provided context is freed and *ps cleared, matching
            // avformat_open_input's contract.
            avformat_free_context(ctx);
            *ps = nullptr;
            return ret;
        }
        ctx->pb = custom;
        // AVFMT_FLAG_CUSTOM_IO stops avformat_close_input from closing pb; qv_close_input closes
        // it instead.
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    *ps = ctx;
    // The URL text is still passed, so probing by name and extension works as with plain FFmpeg.
    int ret = avformat_open_input(ps, url, fmt, options);
    if (ret < 0) {
        // avformat_open_input freed the context but leaves custom I/O to its owner.
        qv_avio_close(&custom);
    }
    return ret;
}

QV_EXPORT void qv_close_input(AVFormatContext** ps) {
    if (!ps || !*ps) {
        return;
    }
    // pb and the flag are read before avformat_close_input frees the context. Only a pb made by
    // qv_avio_open is closed here; other custom I/O stays with its owner.
    AVIOContext* pb = (*ps)->pb;
    bool custom = ((*ps)->flags & AVFMT_FLAG_CUSTOM_IO) && qv_avio_is_custom(pb);
    avformat_close_input(ps);
    if (custom) {
        qv_avio_close(&pb);
    }
}

QV_EXPORT int qv_alloc_output_context(AVFormatContext** ctx, const AVOutputFormat* oformat,
                                      const char* format_name, const char* filename) {
    if (!ctx) {
        return AVERROR(EINVAL);
    }
    if (!oformat) {
        // The filename is used for guessing only when no format_name was given. A format_name of
        // "foo" must match by name, while a null name with "out.xyz" tries extensions.
        oformat = qv_guess_format(format_name, format_name ? nullptr : filename, nullptr);
        if (!oformat) {
            *ctx = nullptr;
            av_log(nullptr, AV_LOG_ERROR, "Unable to choose an output format for '%s'\n",
                   format_name ? format_name : (filename ? filename : ""));
            return AVERROR(EINVAL);
        }
    }
    // oformat is always set by now, so FFmpeg does not resolve a name again. Hooks are installed
    // only on a successful allocation.
    int ret = avformat_alloc_output_context2(ctx, oformat, nullptr, filename);
    if (ret >= 0) {
        qv_install_io_hooks(*ctx);
    }
    return ret;
}

// --- entry points later FFmpeg versions have
// ----------------------------------------------------------------

QV_EXPORT const AVDictionaryEntry* av_dict_iterate(const AVDictionary* m, const AVDictionaryEntry* prev) {
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; prev resumes after the previous
    // one.
    return av_dict_get(m, "", prev, AV_DICT_IGNORE_SUFFIX);
}

QV_EXPORT int av_opt_set_array(void* obj, const char* name, int search_flags, unsigned int start_elem,
                               unsigned int nb_elems, enum AVOptionType val_type, const void* val) {
    if (!obj || !name || (nb_elems && !val)) {
        return AVERROR(EINVAL);
    }
    void* target = nullptr;
    const AVOption* opt = av_opt_find2(obj, name, nullptr, 0, search_flags, &target);
    if (!opt) {
        return AVERROR_OPTION_NOT_FOUND;
    }
    // Only binary options written from element 0 are supported; anything else answers ENOSYS.
    if (opt->type != AV_OPT_TYPE_BINARY || start_elem != 0) {
        return AVERROR(ENOSYS);
    }
    // Each value is converted to int and stored as raw bytes. Three pixel formats become a blob of
    // three ints (12 bytes where int is 4 bytes).
    std::vector<int> packed(nb_elems);
    for (unsigned int i = 0; i < nb_elems; ++i) {
        switch (val_type) {
        case AV_OPT_TYPE_INT:
        case AV_OPT_TYPE_FLAGS:
        case AV_OPT_TYPE_BOOL:
        case AV_OPT_TYPE_PIXEL_FMT:
        case AV_OPT_TYPE_SAMPLE_FMT:
            packed[i] = static_cast<const int*>(val)[i];
            break;
        case AV_OPT_TYPE_INT64:
            packed[i] = static_cast<int>(static_cast<const int64_t*>(val)[i]);
            break;
        default:
            return AVERROR(ENOSYS);
        }
    }
    return av_opt_set_bin(obj, name, reinterpret_cast<const uint8_t*>(packed.data()),
                          static_cast<int>(nb_elems * sizeof(int)), search_flags);
}

QV_EXPORT int ff_set_dimensions(AVCodecContext* avctx, int width, int height) {
    // Negative sizes become huge unsigned values and fail the check. Invalid sizes store 0x0 and
    // return the error; the coded size always equals the display size.
    int ret = av_image_check_size2(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   avctx->max_pixels, AV_PIX_FMT_NONE, 0, avctx);
    if (ret < 0) {
        width = height = 0;
    }
    avctx->coded_width = avctx->width = width;
    avctx->coded_height = avctx->height = height;
    return ret;
}

QV_EXPORT int ff_get_buffer(AVCodecContext* avctx, AVFrame* frame, int flags) {
    if (avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        // The width is checked rounded up to 16, so 1921 is checked as 1936. An unset pixel format
        // (negative) is refused as well.
        if (av_image_check_size2(static_cast<unsigned>(FFALIGN(avctx->width, 16)),
                                 static_cast<unsigned>(avctx->height), avctx->max_pixels, AV_PIX_FMT_NONE, 0,
                                 avctx) < 0 ||
            avctx->pix_fmt < 0) {
            return AVERROR(EINVAL);
        }
        // The buffer is sized for the larger of display and coded size. After allocation the frame
        // is set back to the display size.
        frame->width = FFMAX(avctx->width, avctx->coded_width);
        frame->height = FFMAX(avctx->height, avctx->coded_height);
        frame->format = avctx->pix_fmt;
        frame->sample_aspect_ratio = avctx->sample_aspect_ratio;
    } else if (avctx->codec_type == AVMEDIA_TYPE_AUDIO) {
        // Audio frames get the context's rate, sample format and a copy of its channel layout; a
        // failed copy is returned before any allocation.
        frame->sample_rate = avctx->sample_rate;
        frame->format = avctx->sample_fmt;
        int ret = av_channel_layout_copy(&frame->ch_layout, &avctx->ch_layout);
        if (ret < 0) {
            return ret;
        }
    } else {
        return AVERROR(EINVAL);
    }
    // The codec context's own get_buffer2 is used when set, otherwise libavcodec's default
    // allocator.
    auto getBuffer = avctx->get_buffer2 ? avctx->get_buffer2 : avcodec_default_get_buffer2;
    int ret = getBuffer(avctx, frame, flags);
    if (ret >= 0 && avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        frame->width = avctx->width;
        frame->height = avctx->height;
    }
    return ret;
}
