// The DVD navigation layer on libdvdread: IFO tables for the title records, DVDReadBlocks for exact reads.
#include "qvdvdnav.h"

#include "InterleavedUnits.h"
#include "Languages.h"

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kBlockSize = HB_DVD_BLOCK_SIZE;
// Blocks fetched by one DVDReadBlocks call when reading sequentially (never past the end of a cell).
constexpr int kReadAheadBlocks = 256;
// Blocks at the start of a title checked for scrambled packets.
constexpr int kScrambleCheckBlocks = 16;

void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    av_log(nullptr, level, "dvd: %s\n", text);
}

// libdvdread's messages, which it would otherwise print to standard output.
// The format comes from libdvdread together with its arguments.
[[gnu::format(printf, 3, 0)]] void readerLog(void*, dvd_logger_level_t level, const char* format,
                                             va_list args) noexcept {
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) {
        text[--n] = '\0';
    }
    int avLevel = AV_LOG_DEBUG;
    switch (level) {
    case DVD_LOGGER_LEVEL_ERROR:
        avLevel = AV_LOG_ERROR;
        break;
    case DVD_LOGGER_LEVEL_WARN:
        avLevel = AV_LOG_WARNING;
        break;
    case DVD_LOGGER_LEVEL_INFO:
        avLevel = AV_LOG_VERBOSE;
        break;
    default:
        break;
    }
    av_log(nullptr, avLevel, "libdvdread: %s\n", text);
}

const dvd_logger_cb kLogger = {readerLog};

// One run of a title's play sequence: blocks [first, last] of the title set's VOB file; a whole cell, or one
// interleaved unit of an angle cell (the cell's duration then sits on its first unit).
struct Cell {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    int chapter = 0;         // 1-based
    std::int64_t start = 0;  // position of its first block in the title's sequence
    std::uint64_t ticks = 0; // 90 kHz
};

struct ChapterInfo {
    int pgcn = 0;
    int pgn = 0;
    int cellStart = 0; // 1-based cell numbers of the program chain
    int cellEnd = 0;
    std::int64_t start = 0;
    std::int64_t count = 0;
    std::uint64_t ticks = 0;
};

// A title laid out for reading with one angle.
struct TitleLayout {
    int vts = 0;
    int ttn = 0;
    int angleCount = 1;
    pgc_t* pgc = nullptr; // the first chapter's program chain (streams, palette)
    std::vector<Cell> cells;
    std::vector<ChapterInfo> chapters;
    std::int64_t length = 0;
    std::uint64_t ticks = 0;
};

int bcd(std::uint8_t v) {
    int hi = v >> 4;
    int lo = v & 0x0f;
    return hi > 9 || lo > 9 ? 0 : hi * 10 + lo;
}

std::uint64_t ticksOf(const dvd_time_t& t) {
    std::uint64_t seconds =
        static_cast<std::uint64_t>(bcd(t.hour)) * 3600 + bcd(t.minute) * 60 + bcd(t.second);
    int frames = bcd(t.frame_u & 0x3f);
    int rate = (t.frame_u >> 6) == 1 ? 25 : 30;
    std::uint64_t frameTicks = rate == 25 ? 3600 : 3003;
    return seconds * 90000 + static_cast<std::uint64_t>(frames) * frameTicks;
}

const qvdvd::LanguageEntry* language(std::uint16_t code) {
    char c2[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff), 0};
    for (char& c : c2) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const auto& entry : qvdvd::kLanguages) {
        if (std::strcmp(entry.code2, c2) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

void copyText(char* dest, std::size_t size, const std::string& text) {
    std::snprintf(dest, size, "%s", text.c_str());
}

} // namespace

struct hb_dvd_s {
    dvd_reader_t* reader = nullptr;
    ifo_handle_t* vmg = nullptr;
    std::string path;
    std::string volume;
    int angle = 1;

    // The title set whose tables and VOB file are open.
    int vts = 0;
    ifo_handle_t* vtsIfo = nullptr;
    dvd_file_t* vob = nullptr;
    std::int64_t vobBlocks = 0;

    // The started title.
    bool started = false;
    bool failed = false;
    TitleLayout layout;
    std::int64_t next = 0; // position of the block the next read returns
    std::size_t cellIndex = 0;

    // Read-ahead: blocks [cacheFirst, cacheFirst + cacheCount) of the VOB file.
    std::vector<std::uint8_t> cache;
    std::uint32_t cacheFirst = 0;
    int cacheCount = 0;

    ~hb_dvd_s() {
        closeVts();
        if (vmg) {
            ifoClose(vmg);
        }
        if (reader) {
            DVDClose(reader);
        }
    }

    void closeVts() {
        if (vob) {
            DVDCloseFile(vob);
            vob = nullptr;
        }
        if (vtsIfo) {
            ifoClose(vtsIfo);
            vtsIfo = nullptr;
        }
        vts = 0;
        vobBlocks = 0;
        cacheCount = 0;
    }

    // Opens title set n's tables and VOB file unless they are open.
    bool openVts(int n) {
        if (vts == n && vtsIfo && vob) {
            return true;
        }
        closeVts();
        started = false;
        vtsIfo = ifoOpen(reader, n);
        if (!vtsIfo || !vtsIfo->vtsi_mat || !vtsIfo->vts_ptt_srpt || !vtsIfo->vts_pgcit) {
            log(AV_LOG_ERROR, "title set %d: tables missing or unreadable", n);
            closeVts();
            return false;
        }
        vob = DVDOpenFile(reader, n, DVD_READ_TITLE_VOBS);
        if (!vob) {
            log(AV_LOG_ERROR, "title set %d: video objects cannot be opened", n);
            closeVts();
            return false;
        }
        vobBlocks = DVDFileSize(vob);
        if (vobBlocks <= 0) {
            log(AV_LOG_ERROR, "title set %d: video objects are empty", n);
            closeVts();
            return false;
        }
        vts = n;
        return true;
    }

    // Reads block `sector` of the open VOB file through the read-ahead cache; `limit` is the last block
    // the read-ahead may take. Null on a read error.
    const std::uint8_t* block(std::uint32_t sector, std::uint32_t limit) {
        if (cacheCount > 0 && sector >= cacheFirst &&
            sector < cacheFirst + static_cast<std::uint32_t>(cacheCount)) {
            return cache.data() + static_cast<std::size_t>(sector - cacheFirst) * kBlockSize;
        }
        int n = static_cast<int>(std::min<std::uint32_t>(limit - sector + 1, kReadAheadBlocks));
        if (n < 1) {
            n = 1;
        }
        cache.resize(static_cast<std::size_t>(kReadAheadBlocks) * kBlockSize);
        cacheCount = 0;
        ssize_t got = DVDReadBlocks(vob, static_cast<int>(sector), static_cast<std::size_t>(n), cache.data());
        if (got <= 0) {
            log(AV_LOG_ERROR, "read error at block %u of title set %d", sector, vts);
            return nullptr;
        }
        cacheFirst = sector;
        cacheCount = static_cast<int>(got);
        return cache.data();
    }

    bool layoutTitle(int title, int wantedAngle, TitleLayout& out);
    // The block runs of a cell for reading: an interleaved angle cell's own units, any other cell whole.
    std::vector<qvdvd::BlockRun> cellRuns(const cell_playback_t& cell, int angleCount, int title);
    bool scrambled(const TitleLayout& l);
    std::size_t cellAt(std::int64_t pos) const;
};

namespace {

// The cells of one chapter with the chosen angle appended to `out`. False on a damaged table.
void appendChapterCells(const pgc_t* pgc, int first, int last, int angle,
                        std::vector<const cell_playback_t*>& out) {
    for (int c = first; c <= last; ++c) {
        const cell_playback_t* cell = &pgc->cell_playback[c - 1];
        if (cell->block_type == BLOCK_TYPE_ANGLE_BLOCK && cell->block_mode == BLOCK_MODE_FIRST_CELL) {
            int end = c;
            while (end < last && pgc->cell_playback[end - 1].block_mode != BLOCK_MODE_LAST_CELL) {
                ++end;
            }
            int pick = std::min(c + angle - 1, end);
            out.push_back(&pgc->cell_playback[pick - 1]);
            c = end;
            continue;
        }
        out.push_back(cell);
    }
}

} // namespace

std::vector<qvdvd::BlockRun> hb_dvd_s::cellRuns(const cell_playback_t& cell, int angleCount, int title) {
    if (angleCount < 2 || cell.block_type != BLOCK_TYPE_ANGLE_BLOCK || !cell.interleaved) {
        return {{cell.first_sector, cell.last_sector}};
    }
    bool damaged = false;
    std::vector<qvdvd::BlockRun> runs = qvdvd::InterleavedUnits(
        cell.first_sector, cell.last_sector,
        [this](std::uint32_t sector, qvdvd::NavUnitInfo& info) {
            const std::uint8_t* b = block(sector, sector);
            return b && qvdvd::ReadNavUnitInfo(b, info);
        },
        &damaged);
    if (damaged) {
        log(AV_LOG_WARNING,
            "title %d: interleaved angle cell %u-%u has damaged navigation packs; read as stored", title,
            cell.first_sector, cell.last_sector);
    }
    return runs;
}

bool hb_dvd_s::layoutTitle(int title, int wantedAngle, TitleLayout& out) {
    out = TitleLayout{};
    const tt_srpt_t* tt = vmg->tt_srpt;
    if (!tt || !tt->title || title < 1 || title > tt->nr_of_srpts) {
        log(AV_LOG_ERROR, "title %d does not exist", title);
        return false;
    }
    const title_info_t& info = tt->title[title - 1];
    int sets = vmg->vmgi_mat ? vmg->vmgi_mat->vmg_nr_of_title_sets : 0;
    if (info.title_set_nr < 1 || info.title_set_nr > sets || info.nr_of_ptts < 1) {
        log(AV_LOG_ERROR, "title %d: bad title set %d or chapter count %d", title, info.title_set_nr,
            info.nr_of_ptts);
        return false;
    }
    if (!openVts(info.title_set_nr)) {
        return false;
    }
    out.vts = info.title_set_nr;
    out.ttn = info.vts_ttn;
    out.angleCount = std::max<int>(1, info.nr_of_angles);
    int chosenAngle = std::clamp(wantedAngle, 1, out.angleCount);
    const vts_ptt_srpt_t* ptts = vtsIfo->vts_ptt_srpt;
    const pgcit_t* pgcit = vtsIfo->vts_pgcit;
    if (!ptts->title || out.ttn < 1 || out.ttn > ptts->nr_of_srpts || !pgcit->pgci_srp) {
        log(AV_LOG_ERROR, "title %d: title %d of title set %d is missing", title, out.ttn, out.vts);
        return false;
    }
    const ttu_t& ttu = ptts->title[out.ttn - 1];
    if (!ttu.ptt || ttu.nr_of_ptts < 1) {
        log(AV_LOG_ERROR, "title %d has no chapters", title);
        return false;
    }
    for (int ch = 1; ch <= ttu.nr_of_ptts; ++ch) {
        const ptt_info_t& ptt = ttu.ptt[ch - 1];
        if (ptt.pgcn < 1 || ptt.pgcn > pgcit->nr_of_pgci_srp || !pgcit->pgci_srp[ptt.pgcn - 1].pgc) {
            log(AV_LOG_ERROR, "title %d, chapter %d: bad program chain %d", title, ch, ptt.pgcn);
            return false;
        }
        pgc_t* pgc = pgcit->pgci_srp[ptt.pgcn - 1].pgc;
        if (!pgc->program_map || !pgc->cell_playback || ptt.pgn < 1 || ptt.pgn > pgc->nr_of_programs ||
            pgc->nr_of_cells < 1) {
            log(AV_LOG_ERROR, "title %d, chapter %d: bad program %d", title, ch, ptt.pgn);
            return false;
        }
        int first = pgc->program_map[ptt.pgn - 1];
        int last = ptt.pgn < pgc->nr_of_programs ? pgc->program_map[ptt.pgn] - 1 : pgc->nr_of_cells;
        if (first < 1 || last < first || last > pgc->nr_of_cells) {
            log(AV_LOG_ERROR, "title %d, chapter %d: bad cells %d-%d", title, ch, first, last);
            return false;
        }
        if (!out.pgc) {
            out.pgc = pgc;
        }
        std::vector<const cell_playback_t*> cells;
        appendChapterCells(pgc, first, last, chosenAngle, cells);
        ChapterInfo chapter;
        chapter.pgcn = ptt.pgcn;
        chapter.pgn = ptt.pgn;
        chapter.cellStart = first;
        chapter.cellEnd = last;
        chapter.start = out.length;
        for (const cell_playback_t* cp : cells) {
            if (cp->first_sector > cp->last_sector || cp->last_sector >= vobBlocks) {
                log(AV_LOG_ERROR,
                    "title %d, chapter %d: cell blocks %u-%u outside the video objects (%lld blocks)", title,
                    ch, cp->first_sector, cp->last_sector, static_cast<long long>(vobBlocks));
                return false;
            }
            const std::uint64_t ticks = ticksOf(cp->playback_time);
            chapter.ticks += ticks;
            bool firstRun = true;
            for (const qvdvd::BlockRun& run : cellRuns(*cp, out.angleCount, title)) {
                Cell cell;
                cell.first = run.first;
                cell.last = run.last;
                cell.chapter = ch;
                cell.start = out.length;
                cell.ticks = firstRun ? ticks : 0;
                firstRun = false;
                out.length += static_cast<std::int64_t>(cell.last - cell.first) + 1;
                out.cells.push_back(cell);
            }
        }
        chapter.count = out.length - chapter.start;
        out.ticks += chapter.ticks;
        out.chapters.push_back(chapter);
    }
    if (out.length > 0x7fffffff) {
        log(AV_LOG_ERROR, "title %d is too long", title);
        return false;
    }
    return true;
}

// True when a packet near the title's start is scrambled (a CSS-encrypted disc).
bool hb_dvd_s::scrambled(const TitleLayout& l) {
    int checked = 0;
    for (const Cell& cell : l.cells) {
        for (std::uint32_t s = cell.first; s <= cell.last && checked < kScrambleCheckBlocks; ++s, ++checked) {
            const std::uint8_t* b = block(s, cell.last);
            if (!b) {
                return false;
            }
            bool pes =
                b[14] == 0 && b[15] == 0 && b[16] == 1 && b[17] != 0xbb && b[17] != 0xbe && b[17] != 0xbf;
            if (pes && (b[20] & 0x30) != 0) {
                return true;
            }
        }
        if (checked >= kScrambleCheckBlocks) {
            break;
        }
    }
    return false;
}

std::size_t hb_dvd_s::cellAt(std::int64_t pos) const {
    const std::vector<Cell>& cells = layout.cells;
    if (cellIndex < cells.size() && pos >= cells[cellIndex].start &&
        pos <= cells[cellIndex].start + (cells[cellIndex].last - cells[cellIndex].first)) {
        return cellIndex;
    }
    auto it = std::upper_bound(cells.begin(), cells.end(), pos,
                               [](std::int64_t p, const Cell& c) { return p < c.start; });
    return it == cells.begin() ? 0 : static_cast<std::size_t>(it - cells.begin() - 1);
}

namespace {

template <class T> hb_list_t* makeList(std::vector<T*>& items) {
    auto* list = new hb_list_t{};
    list->items = new void*[std::max<std::size_t>(items.size(), 1)];
    list->items_alloc = static_cast<int>(std::max<std::size_t>(items.size(), 1));
    list->items_count = static_cast<int>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        list->items[i] = items[i];
    }
    items.clear();
    return list;
}

template <class T> void freeList(hb_list_t* list) {
    if (!list) {
        return;
    }
    for (int i = 0; i < list->items_count; ++i) {
        delete static_cast<T*>(list->items[i]);
    }
    delete[] list->items;
    delete list;
}

void splitTime(std::uint64_t ticks, int& h, int& m, int& s) {
    std::uint64_t seconds = ticks / 90000;
    h = static_cast<int>(seconds / 3600);
    m = static_cast<int>(seconds / 60 % 60);
    s = static_cast<int>(seconds % 60);
}

void freeTitle(hb_title_t* t) {
    if (!t) {
        return;
    }
    freeList<hb_chapter_t>(t->list_chapter);
    freeList<hb_audio_t>(t->list_audio);
    freeList<hb_subtitle_t>(t->list_subtitle);
    delete t->metadata;
    delete t;
}

void fillStreams(hb_title_t* t, const vtsi_mat_t* mat, const pgc_t* pgc) {
    std::vector<hb_audio_t*> audios;
    std::vector<hb_subtitle_t*> subtitles;
    try {
        for (int i = 0; i < 8 && i < mat->nr_of_vts_audio_streams; ++i) {
            std::uint16_t control = pgc->audio_control[i];
            if (!(control & 0x8000)) {
                continue;
            }
            const audio_attr_t& attr = mat->vts_audio_attr[i];
            int n = (control >> 8) & 7;
            int id = 0;
            std::uint32_t codec = 0;
            const char* codecName = "";
            switch (attr.audio_format) {
            case 0:
                id = 0x80 + n;
                codec = HB_ACODEC_AC3;
                codecName = "AC3";
                break;
            case 2:
            case 3:
                id = 0xc0 + n;
                codec = HB_ACODEC_MPEG;
                codecName = "MPEG";
                break;
            case 4:
                id = 0xa0 + n;
                codec = HB_ACODEC_LPCM;
                codecName = "LPCM";
                break;
            case 6:
                id = 0x88 + n;
                codec = HB_ACODEC_DTS;
                codecName = "DTS";
                break;
            default:
                continue;
            }
            auto* a = new hb_audio_t{};
            audios.push_back(a);
            a->id = id;
            a->config.track = static_cast<int>(audios.size()) - 1;
            a->config.codec = codec;
            a->config.samplerate = attr.sample_frequency == 1 ? 96000 : 48000;
            a->config.channel_layout = attr.channels + 1;
            const qvdvd::LanguageEntry* lang = attr.lang_type == 1 ? language(attr.lang_code) : nullptr;
            std::string name = lang ? lang->name : "Unknown";
            copyText(a->config.description, sizeof a->config.description, name);
            copyText(a->config.simple, sizeof a->config.simple,
                     name + " (" + codecName + ", " + std::to_string(attr.channels + 1) + " ch)");
            copyText(a->config.iso639_2, sizeof a->config.iso639_2, lang ? lang->code3 : "und");
            a->config._type = attr.lang_extension;
        }
        bool wide = mat->vts_video_attr.display_aspect_ratio == 3;
        for (int i = 0; i < 32 && i < mat->nr_of_vts_subp_streams; ++i) {
            std::uint32_t control = pgc->subp_control[i];
            if (!(control & 0x80000000u)) {
                continue;
            }
            const subp_attr_t& attr = mat->vts_subp_attr[i];
            int n = static_cast<int>(wide ? (control >> 16) & 0x1f : (control >> 24) & 0x1f);
            auto* s = new hb_subtitle_t{};
            subtitles.push_back(s);
            s->id = 0x20 + n;
            s->track = static_cast<int>(subtitles.size()) - 1;
            s->format = HB_SUBTITLE_VOBSUB;
            s->source = HB_SUBTITLE_VOBSUB;
            const qvdvd::LanguageEntry* lang = attr.type == 1 ? language(attr.lang_code) : nullptr;
            copyText(s->lang, sizeof s->lang, lang ? lang->name : "Unknown");
            copyText(s->iso639_2, sizeof s->iso639_2, lang ? lang->code3 : "und");
            s->_type = attr.lang_extension;
        }
        t->list_audio = makeList(audios);
        t->list_subtitle = makeList(subtitles);
    } catch (...) {
        for (auto* a : audios) {
            delete a;
        }
        for (auto* s : subtitles) {
            delete s;
        }
        throw;
    }
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// libdvdread frees the video manager's title search table twice when the table's first bytes cannot be read
// (its pointer lies at or past the last whole block of the IFO or BUP file), and sizes the table's buffer
// from the table's own length field before reading it (up to 4 GB). Such tables are refused before the
// library parses them. Both files are checked: the library falls back to the backup when the IFO file fails.
bool titleTableSound(dvd_reader_t* reader, dvd_read_domain_t domain) {
    constexpr int kTitleTablePointer = 0xC4;
    dvd_file_t* file = DVDOpenFile(reader, 0, domain);
    if (!file) {
        return true; // nothing to parse
    }
    std::uint8_t header[kTitleTablePointer + 4] = {};
    std::uint8_t table[8] = {};
    const ssize_t blocks = DVDFileSize(file);
    bool sound = true;
    if (DVDFileSeek(file, 0) == 0 &&
        DVDReadBytes(file, header, sizeof header) == static_cast<ssize_t>(sizeof header)) {
        const std::uint32_t sector = bigEndian32(header + kTitleTablePointer);
        if (sector != 0) {
            sound = static_cast<ssize_t>(sector) < blocks;
            if (sound) {
                // The table's length (its last byte's offset) must stay inside the file.
                const auto room =
                    static_cast<std::uint64_t>(blocks - static_cast<ssize_t>(sector)) * kBlockSize;
                sound = DVDFileSeek(file, static_cast<std::int32_t>(sector * kBlockSize)) ==
                            static_cast<std::int32_t>(sector * kBlockSize) &&
                        DVDReadBytes(file, table, sizeof table) == static_cast<ssize_t>(sizeof table) &&
                        bigEndian32(table + 4) < room;
            }
        }
    } // else too short for a header: the library refuses it before the table
    DVDCloseFile(file);
    return sound;
}

} // namespace

QV_EXPORT void* hb_list_item(const hb_list_t* list, int index) {
    if (!list || !list->items || index < 0 || index >= list->items_count) {
        return nullptr;
    }
    return list->items[index];
}

QV_EXPORT hb_dvd_t* hb_dvdnav_init(const char* path) {
    try {
        if (!path || !*path) {
            log(AV_LOG_ERROR, "no disc path");
            return nullptr;
        }
        auto* d = new hb_dvd_t;
        d->path = path;
        d->reader = DVDOpen2(nullptr, &kLogger, path);
        if (!d->reader) {
            log(AV_LOG_ERROR, "'%s' cannot be opened as a DVD", path);
            delete d;
            return nullptr;
        }
        if (!titleTableSound(d->reader, DVD_READ_INFO_FILE) ||
            !titleTableSound(d->reader, DVD_READ_INFO_BACKUP_FILE)) {
            log(AV_LOG_ERROR, "'%s' has a damaged title table in its video manager", path);
            delete d;
            return nullptr;
        }
        d->vmg = ifoOpen(d->reader, 0);
        if (!d->vmg || !d->vmg->vmgi_mat || !d->vmg->tt_srpt || !d->vmg->tt_srpt->title) {
            log(AV_LOG_ERROR, "'%s' has no readable video manager tables", path);
            delete d;
            return nullptr;
        }
        char volume[33] = {};
        if (DVDUDFVolumeInfo(d->reader, volume, sizeof volume, nullptr, 0) == 0) {
            d->volume = volume;
        }
        return d;
    } catch (...) {
        return nullptr;
    }
}

QV_EXPORT int hb_dvdnav_title_count(hb_dvd_t* d) {
    return d && d->vmg && d->vmg->tt_srpt ? d->vmg->tt_srpt->nr_of_srpts : 0;
}

QV_EXPORT hb_title_t* hb_dvdnav_title_scan(hb_dvd_t* d, int t) {
    if (!d) {
        return nullptr;
    }
    hb_title_t* title = nullptr;
    try {
        d->started = false;
        TitleLayout l;
        if (!d->layoutTitle(t, 1, l)) {
            return nullptr;
        }
        // The last block must be readable: a truncated image loses the title here, not in the middle of
        // playback.
        const Cell& lastCell = l.cells.back();
        if (!d->block(lastCell.last, lastCell.last)) {
            log(AV_LOG_ERROR, "title %d: its last block cannot be read", t);
            return nullptr;
        }
        title = new hb_title_t{};
        copyText(title->dvd, sizeof title->dvd, d->path);
        copyText(title->name, sizeof title->name, d->volume.empty() ? "DVD" : d->volume);
        title->index = t;
        title->vts = l.vts;
        title->ttn = l.ttn;
        title->cell_start = l.chapters.front().cellStart;
        title->cell_end = l.chapters.back().cellEnd;
        title->block_start = 0;
        title->block_end = static_cast<int>(l.length - 1);
        title->block_count = static_cast<int>(l.length);
        title->angle_count = l.angleCount;
        title->duration = l.ticks;
        splitTime(l.ticks, title->hours, title->minutes, title->seconds);
        const vtsi_mat_t* mat = d->vtsIfo->vtsi_mat;
        const video_attr_t& video = mat->vts_video_attr;
        bool pal = video.video_format == 1;
        title->height = pal ? 576 : 480;
        switch (video.picture_size) {
        case 0:
            title->width = 720;
            break;
        case 1:
            title->width = 704;
            break;
        case 2:
            title->width = 352;
            break;
        default:
            title->width = 352;
            title->height /= 2;
            break;
        }
        title->aspect = video.display_aspect_ratio == 3 ? 16.0 / 9.0 : 4.0 / 3.0;
        title->container_aspect = title->aspect;
        title->rate = 27000000;
        title->rate_base = pal ? 1080000 : 900900;
        title->demuxer = HB_MPEG2_PS_DEMUXER;
        title->video_id = 0xe0;
        title->video_codec = video.mpeg_version == 0 ? HB_VCODEC_MPEG1 : HB_VCODEC_MPEG2;
        title->video_codec_name = video.mpeg_version == 0 ? "mpeg1video" : "mpeg2video";
        title->container_name = "MPEG-PS";
        std::memcpy(title->palette, l.pgc->palette, sizeof title->palette);
        title->metadata = new hb_metadata_t{};
        copyText(title->metadata->name, sizeof title->metadata->name, title->name);
        std::vector<hb_chapter_t*> chapters;
        try {
            for (std::size_t i = 0; i < l.chapters.size(); ++i) {
                const ChapterInfo& info = l.chapters[i];
                auto* c = new hb_chapter_t{};
                chapters.push_back(c);
                c->index = static_cast<int>(i) + 1;
                c->pgcn = info.pgcn;
                c->pgn = info.pgn;
                c->cell_start = info.cellStart;
                c->cell_end = info.cellEnd;
                c->block_start = static_cast<int>(info.start);
                c->block_end = static_cast<int>(info.start + info.count - 1);
                c->block_count = static_cast<int>(info.count);
                c->duration = info.ticks;
                splitTime(info.ticks, c->hours, c->minutes, c->seconds);
                copyText(c->title, sizeof c->title, "Chapter " + std::to_string(i + 1));
            }
            title->list_chapter = makeList(chapters);
        } catch (...) {
            for (auto* c : chapters) {
                delete c;
            }
            throw;
        }
        fillStreams(title, mat, l.pgc);
        return title;
    } catch (...) {
        freeTitle(title);
        return nullptr;
    }
}

QV_EXPORT int hb_dvdnav_start(hb_dvd_t* d, hb_title_t* title, int c) {
    if (!d || !title) {
        return 0;
    }
    try {
        d->started = false;
        TitleLayout l;
        if (!d->layoutTitle(title->index, d->angle, l)) {
            return 0;
        }
        if (c < 1 || c > static_cast<int>(l.chapters.size())) {
            log(AV_LOG_ERROR, "title %d has no chapter %d", title->index, c);
            return 0;
        }
        if (d->scrambled(l)) {
            log(AV_LOG_ERROR, "title %d is encrypted (CSS); encrypted discs are not supported", title->index);
            return 0;
        }
        d->layout = std::move(l);
        d->next = d->layout.chapters[static_cast<std::size_t>(c) - 1].start;
        d->cellIndex = 0;
        d->started = true;
        d->failed = false;
        return 1;
    } catch (...) {
        return 0;
    }
}

QV_EXPORT int hb_dvdnav_angle_count(hb_dvd_t* d) {
    return d && d->started ? d->layout.angleCount : 1;
}

QV_EXPORT void hb_dvdnav_stop(hb_dvd_t* d) {
    if (d) {
        d->started = false;
        d->failed = false;
    }
}

QV_EXPORT void hb_dvdnav_close(hb_dvd_t** d) {
    if (d && *d) {
        delete *d;
        *d = nullptr;
    }
}

QV_EXPORT int hb_dvdnav_set_angle(hb_dvd_t* d, int a) {
    if (!d || a < 1 || (d->started && a > d->layout.angleCount)) {
        return 0;
    }
    try {
        d->angle = a;
        if (d->started && d->layout.angleCount > 1) {
            int title = 0;
            const tt_srpt_t* tt = d->vmg->tt_srpt;
            for (int i = 0; i < tt->nr_of_srpts; ++i) {
                if (tt->title[i].title_set_nr == d->layout.vts && tt->title[i].vts_ttn == d->layout.ttn) {
                    title = i + 1;
                    break;
                }
            }
            std::size_t cell = d->cellAt(std::min(d->next, d->layout.length - 1));
            int chapter = d->layout.cells[cell].chapter;
            TitleLayout l;
            if (!title || !d->layoutTitle(title, a, l)) {
                d->started = false;
                return 0;
            }
            d->layout = std::move(l);
            d->next = d->layout.chapters[static_cast<std::size_t>(chapter) - 1].start;
            d->cellIndex = 0;
            d->started = true;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

QV_EXPORT int hb_dvdnav_chapter(hb_dvd_t* d) {
    if (!d || !d->started || d->failed) {
        return -1;
    }
    if (d->next >= d->layout.length) {
        return static_cast<int>(d->layout.chapters.size()) + 1;
    }
    return d->layout.cells[d->cellAt(d->next)].chapter;
}

QV_EXPORT int hb_dvdnav_read(hb_dvd_t* d, uint8_t* buf, int* len, int* flags) {
    if (flags) {
        *flags = 0;
    }
    if (len) {
        *len = 0;
    }
    if (!d || !buf || !d->started || d->failed || d->next >= d->layout.length) {
        return -1;
    }
    try {
        std::size_t index = d->cellAt(d->next);
        const Cell& cell = d->layout.cells[index];
        d->cellIndex = index;
        auto sector = static_cast<std::uint32_t>(cell.first + (d->next - cell.start));
        const std::uint8_t* data = d->block(sector, cell.last);
        if (!data) {
            d->failed = true;
            return -1;
        }
        std::memcpy(buf, data, kBlockSize);
        ++d->next;
        if (len) {
            *len = kBlockSize;
        }
        return kBlockSize;
    } catch (...) {
        d->failed = true;
        return -1;
    }
}

QV_EXPORT int hb_dvdnav_seek(hb_dvd_t* d, int64_t pos) {
    if (!d || !d->started || pos < 0 || pos > d->layout.length) {
        return 0;
    }
    d->next = pos;
    d->failed = false;
    return 1;
}

QV_EXPORT void hb_dvdnav_get_position(hb_dvd_t* d, int* pos, int* len) {
    int p = 0;
    int l = 0;
    if (d && d->started) {
        p = static_cast<int>(d->next - 1);
        l = static_cast<int>(d->layout.length);
    }
    if (pos) {
        *pos = p;
    }
    if (len) {
        *len = l;
    }
}

QV_EXPORT void hb_title_close(hb_title_t** title) {
    if (title && *title) {
        freeTitle(*title);
        *title = nullptr;
    }
}
