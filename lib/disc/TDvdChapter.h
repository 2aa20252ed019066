// One chapter of a scanned DVD title: a view of the layer's record, valid while its TDvdInfo lives.
#pragma once

#include "platform/TObject.h"

struct hb_chapter_s;

namespace quorvex {

class TDvdChapter : public TObject {
public:
    explicit TDvdChapter(hb_chapter_s* AChapter) : FChapter(AChapter) {}

    int Hours() const;
    int Minutes() const;
    int Seconds() const;
    // Chapter number, 1-based.
    int ChapterIndex() const;
    // Length in seconds (the record's 90 kHz duration).
    double Duration() const;
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

private:
    hb_chapter_s* FChapter; // owned by the TDvdInfo's title record
    int FTag = 0;
};

} // namespace quorvex
