/*
 * Scans a whole disc in the constructor. It binds the layer, checks the tables in a child process,
 * opens the disc, scans each title, wraps each scanned record in a TDvdTitle with chapters,
 * subtitles and audio loaded, and closes the disc. The raw records stay in FTitleList and are
 * freed only after the wrappers that point into them.
 */
#include "disc/TDvdInfo.h"

#include "disc/DvdTableCheck.h"
#include "disc/dvd.h"
#include "platform/Exception.h"

namespace quorvex {

TDvdInfo::TDvdInfo(const std::string& APath) : FDvdPath(APath) {
    LoadDVDLib();
    // This must come before hb_dvdnav_init, so that tables which abort or hang libdvdread do so in
    // the child and not here.
    CheckDvdTables(FDvdPath);
    FDvd = hb_dvdnav_init(FDvdPath.c_str());
    if (!FDvd) {
        throw Exception("Can not open DVD");
    }
    try {
        int count = hb_dvdnav_title_count(FDvd);
        for (int t = 1; t <= count; ++t) {
            // Titles are numbered from 1. A title whose scan returns null is skipped, so a kept
            // index need not match the disc's title number.
            if (Thb_title_t* title = hb_dvdnav_title_scan(FDvd, t)) {
                try {
                    FTitleList.push_back(title);
                } catch (...) {
                    hb_title_close(&title);
                    throw;
                }
            }
        }
        for (Thb_title_t* title : FTitleList) {
            // The angle count is stored only when the start succeeds; the stop runs either way.
            if (hb_dvdnav_start(FDvd, title, 1)) {
                title->angle_count = hb_dvdnav_angle_count(FDvd);
            }
            hb_dvdnav_stop(FDvd);
            auto item = std::make_unique<TDvdTitle>(title);
            item->LoadChapters();
            item->LoadSubtitles();
            item->LoadAudios();
            FDvdTitleList.push_back(std::move(item));
        }
    } catch (...) {
        // A throwing constructor gets no destructor call, so the disc, the wrappers and the
        // records are all released here.
        hb_dvdnav_close(&FDvd);
        FreeTitles();
        throw;
    }
    hb_dvdnav_close(&FDvd);
}

TDvdInfo::~TDvdInfo() {
    // Both the handle and the bound entry point are tested before closing.
    if (FDvd && hb_dvdnav_close) {
        hb_dvdnav_close(&FDvd);
    }
    FreeTitles();
}

void TDvdInfo::FreeTitles() noexcept {
    // The wrappers go first because they point into the records freed below.
    FDvdTitleList.clear();
    for (Thb_title_t*& title : FTitleList) {
        if (hb_title_close) {
            hb_title_close(&title);
        }
    }
    FTitleList.clear();
}

TDvdTitle* TDvdInfo::GetTitle(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FDvdTitleList.size())) {
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    }
    return FDvdTitleList[static_cast<std::size_t>(Index)].get();
}

int TDvdInfo::GetTitleCount() const {
    return static_cast<int>(FDvdTitleList.size());
}

} // namespace quorvex
