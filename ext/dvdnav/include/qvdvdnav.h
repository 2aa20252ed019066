/* DVD navigation layer (libqvdvdnav.so): titles, chapters and exact block reads of DVD-Video discs,
 * on libdvdread.
 *
 * C interface. Records are laid out naturally for the platform (no packing). Every record and list returned
 * by hb_dvdnav_title_scan belongs to the caller and is freed with hb_title_close. A handle is used by one
 * thread at a time; different handles are independent. Messages of libdvdread and of this layer go to the
 * FFmpeg log (never to standard output).
 *
 * Positions: a started title is a sequence of blocks (2048 bytes each) made of its cells in play order, for
 * the selected angle. Block positions are 0-based indexes into that sequence; hb_dvdnav_get_position reports
 * the position of the block the last hb_dvdnav_read returned, and hb_dvdnav_seek(p) makes the next read
 * return block p. An interleaved angle cell contributes only the selected angle's interleaved units, so in
 * a multi-angle title positions and lengths count that angle's blocks and differ between angles. */
#ifndef QVDVDNAV_H
#define QVDVDNAV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HB_DVD_BLOCK_SIZE 2048

typedef struct hb_list_s {
    void** items;
    int items_alloc;
    int items_count;
} hb_list_t;

typedef enum { HB_MPEG2_PS_DEMUXER = 0, HB_MPEG2_TS_DEMUXER = 1, HB_NULL_DEMUXER = 2 } HB_DEMUXER;

/* Codec numbers used in the records. */
enum {
    HB_VCODEC_MPEG1 = 1,
    HB_VCODEC_MPEG2 = 2,
    HB_ACODEC_AC3 = 1,
    HB_ACODEC_MPEG = 2,
    HB_ACODEC_LPCM = 3,
    HB_ACODEC_DTS = 4,
    HB_SUBTITLE_VOBSUB = 0
};

typedef struct hb_metadata_s {
    char name[255];
    char artist[255];
    char composer[255];
    char release_date[255];
    char comment[1024];
    char album[255];
    char genre[255];
    uint32_t coverart_size;
    uint8_t* coverart;
} hb_metadata_t;

typedef struct hb_chapter_s {
    int index; /* 1-based */
    int pgcn;
    int pgn;
    int cell_start; /* 1-based cell numbers in the chapter's program chain */
    int cell_end;
    int block_start; /* first and last block of the chapter in the title's block sequence */
    int block_end;
    int block_count;
    int hours;
    int minutes;
    int seconds;
    uint64_t duration; /* 90 kHz ticks */
    char title[1024];
} hb_chapter_t;

typedef struct hb_audio_config_s {
    int track; /* 0-based index in the title's audio list */
    uint32_t codec;
    uint32_t codec_param;
    uint32_t version;
    uint32_t mode;
    int samplerate;
    int bitrate;
    int channel_layout;     /* number of channels */
    char description[1024]; /* language name ("English"), "Unknown" when the disc names none */
    char simple[1024];      /* language name, codec and channels ("English (AC3, 2 ch)") */
    char iso639_2[4];       /* three-letter code, "und" when unknown */
    uint8_t _type;          /* language extension of the disc */
} hb_audio_config_t;

typedef struct hb_audio_s {
    int id; /* MPEG-PS stream id: 0x80+n AC-3, 0x88+n DTS, 0xa0+n LPCM (private stream 1), 0xc0+n MPEG */
    hb_audio_config_t config;
} hb_audio_t;

typedef struct hb_subtitle_config_s {
    int dest;
    int force;
    int default_track;
    char src_filename[128];
    char src_codeset[40];
    int64_t offset;
} hb_subtitle_config_t;

typedef struct hb_subtitle_s {
    int id;    /* private stream 1 substream id, 0x20+n */
    int track; /* 0-based index in the title's subtitle list */
    hb_subtitle_config_t config;
    int format;
    int source;
    char lang[1024];
    char iso639_2[4];
    uint8_t _type;
    int hits;
    int forced_hits;
} hb_subtitle_t;

typedef struct hb_title_s {
    char dvd[1024];
    char name[1024];
    int index; /* title number, 1-based */
    int vts;
    int ttn;
    int cell_start;
    int cell_end;
    int block_start; /* first and last block of the title's block sequence (0 and block_count - 1) */
    int block_end;
    int block_count;
    int angle_count;
    int hours;
    int minutes;
    int seconds;
    uint64_t duration; /* 90 kHz ticks */
    double aspect;
    double container_aspect;
    int width;
    int height;
    int pixel_aspect_width;
    int pixel_aspect_height;
    int rate;
    int rate_base;
    int crop[4];
    HB_DEMUXER demuxer;
    int detected_interlacing;
    int video_id;
    int video_codec;
    int video_codec_param;
    const char* video_codec_name; /* static text */
    int video_bitrate;
    const char* container_name; /* static text */
    int data_rate;
    uint32_t palette[16]; /* subpicture colours of the first chapter's program chain, 0x00YYCrCb */
    hb_metadata_t* metadata;
    hb_list_t* list_chapter;
    hb_list_t* list_audio;
    hb_list_t* list_subtitle;
    uint32_t flags;
} hb_title_t;

typedef struct hb_dvd_s hb_dvd_t;

/* Item index (0-based) of a list; null when the index is outside the list or the list is null. */
void* hb_list_item(const hb_list_t* list, int index);

/* Opens a disc: an ISO image, a disc folder, its VIDEO_TS folder or a device. Null when it cannot be read
 * as a DVD-Video disc (the reason goes to the log); encrypted discs open but their blocks cannot be read. */
hb_dvd_t* hb_dvdnav_init(const char* path);
/* Number of titles of the disc (0 for a null handle). */
int hb_dvdnav_title_count(hb_dvd_t* d);
/* A new record of title t (1-based); null when the title does not exist or its tables are damaged. */
hb_title_t* hb_dvdnav_title_scan(hb_dvd_t* d, int t);
/* Positions the handle at the first block of chapter c (1-based) of title; non-zero on success. */
int hb_dvdnav_start(hb_dvd_t* d, hb_title_t* title, int c);
/* Number of angles of the started title (1 when nothing is started). */
int hb_dvdnav_angle_count(hb_dvd_t* d);
/* Ends the started playback (the angle choice stays). */
void hb_dvdnav_stop(hb_dvd_t* d);
/* Closes *d and sets it to null; a null *d is ignored. */
void hb_dvdnav_close(hb_dvd_t** d);
/* Selects angle a (1-based) for the following starts, and for the started title (which is rebuilt and
 * positioned at the same chapter start); non-zero when the angle exists. */
int hb_dvdnav_set_angle(hb_dvd_t* d, int a);
/* Chapter (1-based) of the block the next read returns; chapter count + 1 at the end of the title; -1 when
 * nothing is started or a read failed. */
int hb_dvdnav_chapter(hb_dvd_t* d);
/* Reads the next block into buf (2048 bytes): returns the byte count (2048) and stores it in *len; -1 when no
 * data comes from this call (the end of the title or a read error: check hb_dvdnav_chapter); 0 is not
 * returned by this layer. *flags is set to 0. */
int hb_dvdnav_read(hb_dvd_t* d, uint8_t* buf, int* len, int* flags);
/* Makes the next read return block position pos; 1 on success, 0 when pos is outside [0, block count]. */
int hb_dvdnav_seek(hb_dvd_t* d, int64_t pos);
/* *pos: position of the block the last read returned (the position before the next block's after a start or
 * seek); *len: the title's length in blocks. Both 0 when nothing is started. */
void hb_dvdnav_get_position(hb_dvd_t* d, int* pos, int* len);
/* Frees a record of hb_dvdnav_title_scan with its lists, and sets *title to null. */
void hb_title_close(hb_title_t** title);

#ifdef __cplusplus
}
#endif

#endif
