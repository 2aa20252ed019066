// One scanned DVD title with its chapters, audio and subtitle tracks: views of the layer's records, valid
// while the TDvdInfo that made it lives.
#pragma once

#include "disc/TDvdAudio.h"
#include "disc/TDvdChapter.h"
#include "disc/TDvdPalette.h"
#include "disc/TDvdSubtitle.h"
#include "platform/TObject.h"

#include <memory>
#include <vector>

struct hb_title_s;

namespace quorvex {

class TDvdTitle : public TObject {
public:
    // ATitle stays owned by the caller (TDvdInfo) and must outlive this object.
    explicit TDvdTitle(hb_title_s* ATitle);

    void LoadChapters();
    void LoadSubtitles();
    void LoadAudios();

    // 0-based; an index outside the list throws Exception "List index out of bounds (N)".
    TDvdChapter* GetChapter(int Index) const;
    TDvdSubtitle* GetSubtitle(int Index) const;
    TDvdAudio* GetAudio(int Index) const;
    TDvdChapter* Chapter(int Index) const { return GetChapter(Index); }
    TDvdSubtitle* Subtitle(int Index) const { return GetSubtitle(Index); }
    TDvdAudio* Audio(int Index) const { return GetAudio(Index); }

    int ChapterCount() const;
    int SubtitleCount() const;
    int AudioCount() const;
    int Hours() const;
    int Minutes() const;
    int Seconds() const;
    // Length in seconds (the record's 90 kHz duration).
    double Duration() const;
    int AngleCount() const;
    // Title number on the disc, 1-based.
    int TitleIndex() const;
    // The subpicture colours of the title's program chain (hand Text() to the subtitle decoder).
    TDvdPalette Palette() const;
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    // The layer's record (owned by the TDvdInfo).
    hb_title_s* Record() const { return FTitle; }

private:
    hb_title_s* FTitle;
    std::vector<std::unique_ptr<TDvdChapter>> FChapters;
    std::vector<std::unique_ptr<TDvdSubtitle>> FSubtitles;
    std::vector<std::unique_ptr<TDvdAudio>> FAudios;
    int FTag = 0;
};

} // namespace quorvex
