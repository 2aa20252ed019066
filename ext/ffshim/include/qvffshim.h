/*
 * The FFmpeg shim: URL protocol and format registries, nested URL contexts and the shared open helpers,
 * built on FFmpeg's public API. Stock FFmpeg offers no way to add a URL scheme or a format, so every place
 * of Quorvex that opens media goes through qv_open_input / qv_alloc_output_context / qv_avio_open, which
 * consult the registries first and fall back to FFmpeg's own protocols and formats.
 *
 * All functions are thread-safe. Registered records are not copied: they must stay valid while registered.
 */
#ifndef QV_FFSHIM_H
#define QV_FFSHIM_H

#ifdef __cplusplus
extern "C" {
#endif

#include <stdint.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>

typedef struct URLContext URLContext;

/* A URL protocol record. A scheme "name:" reaches these callbacks; members left NULL are unsupported. */
typedef struct URLProtocol {
    const char* name;
    int (*url_open)(URLContext* h, const char* url, int flags);
    /* Preferred over url_open when set; options may be read and consumed. */
    int (*url_open2)(URLContext* h, const char* url, int flags, AVDictionary** options);
    /* Bytes read (> 0), AVERROR_EOF at the end, or another negative code. */
    int (*url_read)(URLContext* h, unsigned char* buf, int size);
    int (*url_write)(URLContext* h, const unsigned char* buf, int size);
    /* whence: SEEK_SET, SEEK_CUR, SEEK_END or AVSEEK_SIZE; the new position, the size, or negative. */
    int64_t (*url_seek)(URLContext* h, int64_t pos, int whence);
    int (*url_close)(URLContext* h);
    int (*url_get_file_handle)(URLContext* h);
    const AVClass* priv_data_class;
    /* Bytes of zeroed private data allocated per open (URLContext.priv_data), freed after url_close. */
    int priv_data_size;
    int flags;
    /* Comma-separated schemes a connection opened from inside this protocol may use, or NULL. */
    const char* default_whitelist;
} URLProtocol;

/* One open connection: of a registered protocol (prot set), or of an FFmpeg protocol (prot NULL). */
struct URLContext {
    const AVClass* av_class;
    const URLProtocol* prot;
    void* priv_data;
    char* filename;
    int flags;
    int max_packet_size;
    int is_streamed;
    int is_connected;
    AVIOInterruptCB interrupt_callback;
    int64_t rw_timeout;
    const char* protocol_whitelist;
    const char* protocol_blacklist;
    int min_packet_size;
    /* Owned by the shim: the FFmpeg connection behind a context whose prot is NULL. */
    AVIOContext* inner;
};

/*
 * Registration. Registering the same record again is accepted and changes nothing; a different record
 * under a registered name replaces it. 0 on success, AVERROR(EINVAL) for a record without a name.
 */
int ffurl_register_protocol(const URLProtocol* protocol);
/* Registered protocols in registration order: NULL starts, NULL ends. */
const URLProtocol* ffurl_protocol_next(const URLProtocol* prev);
/* The registered protocol serving url's scheme, or NULL. */
const URLProtocol* qv_find_protocol(const char* url);

void av_register_input_format(const AVInputFormat* format);
void av_register_output_format(const AVOutputFormat* format);
/* Like av_find_input_format / av_guess_format, registered formats first. */
const AVInputFormat* qv_find_input_format(const char* short_name);
const AVOutputFormat* qv_guess_format(const char* short_name, const char* filename, const char* mime_type);

/*
 * Nested connections. ffurl_open_whitelist opens filename through a registered protocol or FFmpeg's own,
 * with the caller's interrupt callback and options (a "protocol_whitelist" entry in the options, or the
 * whitelist argument, limits the schemes). On success *puc is owned by the caller until ffurl_close.
 * ffurl_read2 returns the bytes read (>= 1), AVERROR_EOF at the end, or a negative code. ffurl_seek2
 * takes SEEK_SET, SEEK_CUR, SEEK_END or AVSEEK_SIZE.
 */
int ffurl_open_whitelist(URLContext** puc, const char* filename, int flags, const AVIOInterruptCB* int_cb,
                         AVDictionary** options, const char* whitelist, const char* blacklist,
                         URLContext* parent);
int ffurl_read2(void* urlcontext, unsigned char* buf, int size);
int64_t ffurl_seek2(void* urlcontext, int64_t pos, int whence);
int ffurl_close(URLContext* h);

/*
 * An AVIOContext for url: a registered scheme is served through its protocol record (custom I/O), any
 * other URL by avio_open2. The result is released with qv_avio_close (which handles both kinds).
 */
int qv_avio_open(AVIOContext** pb, const char* url, int flags, const AVIOInterruptCB* int_cb,
                 AVDictionary** options);
int qv_avio_close(AVIOContext** pb);
/* True when pb was made by qv_avio_open for a registered scheme. */
int qv_avio_is_custom(const AVIOContext* pb);

/*
 * Opens an input like avformat_open_input, routing registered schemes through custom I/O; the URL text
 * still drives format probing. *ps may hold a context from avformat_alloc_context (its interrupt callback
 * is used) or NULL. On failure *ps is freed and set to NULL, as avformat_open_input does. Muxers and
 * demuxers that open further URLs get the registry too (io_open/io_close2 hooks).
 * Close with qv_close_input, never with avformat_close_input alone.
 */
int qv_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options);
void qv_close_input(AVFormatContext** ps);

/*
 * avformat_alloc_output_context2 with registered output formats (by name or by guessing from filename)
 * and the registry hooks installed; open the output's pb with qv_avio_open, close with qv_avio_close.
 */
int qv_alloc_output_context(AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name,
                            const char* filename);
/* Installs the registry hooks on a context made elsewhere. */
void qv_install_io_hooks(AVFormatContext* ctx);

/* Entry points that FFmpeg 5.1 lacks or keeps private, with the behaviour the component library needs. */
const AVDictionaryEntry* av_dict_iterate(const AVDictionary* m, const AVDictionaryEntry* prev);
int av_opt_set_array(void* obj, const char* name, int search_flags, unsigned int start_elem,
                     unsigned int nb_elems, enum AVOptionType val_type, const void* val);
int ff_get_buffer(AVCodecContext* avctx, AVFrame* frame, int flags);
int ff_set_dimensions(AVCodecContext* avctx, int width, int height);

/* Exported by the format library but declared in none of its public headers. */
void avpriv_set_pts_info(AVStream* st, int pts_wrap_bits, unsigned int pts_num, unsigned int pts_den);

#ifdef __cplusplus
}
#endif

#endif
