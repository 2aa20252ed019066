// The DVD layer on hostile navigation tables: the input becomes the IFO files of a disc folder (each one
// preceded by its 32-bit little-endian length: video manager, then title sets 1, 2, 3) beside title-set
// VOB files of fixed size. Every title is scanned, started, read, sought and read again; the records the
// layer returns must describe blocks of the title they belong to.
#include "FuzzSupport.h"

#include "qvdvdnav.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kTitleSets = 3;
constexpr std::size_t kVobBlocks = 256;
constexpr int kMaxTitles = 16;

struct DiscFolder {
    fs::path root;
    fs::path videoTs;
    DiscFolder() {
        root = fs::temp_directory_path() / ("qvfuzz-dvd-" + std::to_string(getpid()));
        videoTs = root / "VIDEO_TS";
        fs::remove_all(root);
        fs::create_directories(videoTs);
        const std::string blocks(kVobBlocks * HB_DVD_BLOCK_SIZE, '\0');
        for (int n = 1; n <= kTitleSets; n++) {
            std::ofstream(videoTs / name(n, ".VOB", "_1")) << blocks;
        }
    }
    ~DiscFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static std::string name(int set, const char* ext, const char* part = "_0") {
        if (set == 0) {
            return std::string("VIDEO_TS") + ext;
        }
        return "VTS_0" + std::to_string(set) + part + ext;
    }
    // Writes the IFO files the input holds and removes the ones it does not.
    void write(const std::uint8_t* data, std::size_t size) const {
        for (int set = 0; set <= kTitleSets; set++) {
            const fs::path ifo = videoTs / name(set, ".IFO");
            std::uint32_t length = 0;
            if (size < sizeof length) {
                fs::remove(ifo);
                continue;
            }
            std::memcpy(&length, data, sizeof length);
            data += sizeof length;
            size -= sizeof length;
            length = static_cast<std::uint32_t>(std::min<std::size_t>(length, size));
            std::ofstream(ifo, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
            data += length;
            size -= length;
        }
    }
};

void checkTitle(const hb_title_t* title) {
    if (title->block_count <= 0 || title->block_start != 0 || title->block_end != title->block_count - 1) {
        qvfuzz::fail("a title's block range is empty or inconsistent");
    }
    if (!title->list_chapter || title->list_chapter->items_count <= 0) {
        qvfuzz::fail("a scanned title has no chapter");
    }
    for (int i = 0; i < title->list_chapter->items_count; i++) {
        const auto* chapter = static_cast<const hb_chapter_t*>(hb_list_item(title->list_chapter, i));
        if (!chapter || chapter->block_start < 0 || chapter->block_end < chapter->block_start ||
            chapter->block_end >= title->block_count) {
            qvfuzz::fail("a chapter's blocks lie outside its title");
        }
    }
}

void readSome(hb_dvd_t* dvd, int count) {
    std::array<std::uint8_t, HB_DVD_BLOCK_SIZE> block{};
    for (int i = 0; i < count; i++) {
        int length = 0;
        int flags = 0;
        const int got = hb_dvdnav_read(dvd, block.data(), &length, &flags);
        if (got < 0) {
            return;
        }
        if (got != HB_DVD_BLOCK_SIZE || length != HB_DVD_BLOCK_SIZE) {
            qvfuzz::fail("a read returned a partial block");
        }
    }
}

} // namespace

// libdvdread loses a few small blocks of its own on some damaged tables.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdvdread.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DiscFolder disc;
    disc.write(data, size);
    hb_dvd_t* dvd = hb_dvdnav_init(disc.root.c_str());
    if (!dvd) {
        return 0;
    }
    const int titles = std::min(hb_dvdnav_title_count(dvd), kMaxTitles);
    for (int t = 1; t <= titles; t++) {
        hb_title_t* title = hb_dvdnav_title_scan(dvd, t);
        if (!title) {
            continue;
        }
        checkTitle(title);
        const int chapters = title->list_chapter->items_count;
        if (hb_dvdnav_start(dvd, title, chapters)) {
            readSome(dvd, 2);
            if (!hb_dvdnav_seek(dvd, title->block_count / 2)) {
                qvfuzz::fail("a seek inside the title was refused");
            }
            readSome(dvd, 2);
            hb_dvdnav_set_angle(dvd, 2);
            readSome(dvd, 1);
            hb_dvdnav_stop(dvd);
        }
        hb_title_close(&title);
    }
    hb_dvdnav_close(&dvd);
    return 0;
}
