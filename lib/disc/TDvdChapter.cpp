/*
 * Reads a chapter's fields from the layer record it points at.
 */
#include "disc/TDvdChapter.h"

#include "disc/dvd.h"

namespace quorvex {

int TDvdChapter::Hours() const {
    return FChapter->hours;
}
int TDvdChapter::Minutes() const {
    return FChapter->minutes;
}
int TDvdChapter::Seconds() const {
    return FChapter->seconds;
}
int TDvdChapter::ChapterIndex() const {
    return FChapter->index;
}
double TDvdChapter::Duration() const {
    // The record counts 90 kHz ticks; for example, 2700000 ticks is 30.0 seconds.
    return static_cast<double>(FChapter->duration) / 90000.0;
}

} // namespace quorvex
