// The description of a DVD-Video disc: its titles with their chapters, audio and subtitle tracks.
#pragma once

#include "disc/TDvdTitle.h"
#include "platform/TObject.h"

#include <memory>
#include <string>
#include <vector>

struct hb_title_s;
struct hb_dvd_s;

namespace quorvex {

// Scans the whole disc in the constructor and closes it again; afterwards a plain description. Not
// thread-safe; one thread at a time.
class TDvdInfo : public TObject {
public:
    // APath: an ISO image, a disc folder, its VIDEO_TS folder or a device (/dev/sr0), passed on unchanged.
    // Throws Exception "Can not open DVD" when it cannot be read as a DVD-Video disc or its tables fail the
    // check in a child process (CheckDvdTables; the log says why), and the loader's
    // errors when the navigation layer cannot be loaded. Titles whose tables are damaged are left out.
    explicit TDvdInfo(const std::string& APath);
    ~TDvdInfo() override;
    TDvdInfo(const TDvdInfo&) = delete;
    TDvdInfo& operator=(const TDvdInfo&) = delete;

    // 0-based over the titles kept; an index outside throws Exception "List index out of bounds (N)".
    TDvdTitle* GetTitle(int Index) const;
    TDvdTitle* Title(int Index) const { return GetTitle(Index); }
    int GetTitleCount() const;
    int TitleCount() const { return GetTitleCount(); }
    const std::string& DvdPath() const { return FDvdPath; }

private:
    void FreeTitles() noexcept;

    std::string FDvdPath;
    hb_dvd_s* FDvd = nullptr;            // open only during the constructor
    std::vector<hb_title_s*> FTitleList; // records of the layer, freed with hb_title_close
    std::vector<std::unique_ptr<TDvdTitle>> FDvdTitleList;
};

} // namespace quorvex
