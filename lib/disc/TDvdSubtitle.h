// One subtitle track of a scanned DVD title: a view of the layer's record, valid while its TDvdInfo lives.
#pragma once

#include "platform/TObject.h"

#include <string>

struct hb_subtitle_s;

namespace quorvex {

class TDvdSubtitle : public TObject {
public:
    explicit TDvdSubtitle(hb_subtitle_s* ASubtitle) : FSubtitle(ASubtitle) {}

    // The track's language as the layer names it ("English"; "Unknown" when the disc names none).
    std::string Lang() const;
    // Three-letter language code ("eng"; "und" when unknown).
    std::string LangCode() const;
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

private:
    hb_subtitle_s* FSubtitle; // owned by the TDvdInfo's title record
    int FTag = 0;
};

} // namespace quorvex
