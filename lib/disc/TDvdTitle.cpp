/*
 * Wraps a layer title record: the Load calls build owned views over its chapter, subtitle and
 * audio lists, and the getters read fields of the record directly. Counts come from the record's
 * lists, not from the loaded vectors, so Get accepts no index until the matching Load has run.
 * Calling a Load twice appends the items again.
 */
#include "disc/TDvdTitle.h"

#include "disc/dvd.h"
#include "platform/Exception.h"

namespace quorvex {

namespace {

// A null list counts as empty, so a title without chapters, audio or subtitles reports 0.
int countOf(const Thb_list_t* list) {
    return list ? list->items_count : 0;
}

// Bounds-checks against the loaded vector; the returned pointer stays owned by that vector.
template <class T> T* itemAt(const std::vector<std::unique_ptr<T>>& list, int Index) {
    if (Index < 0 || Index >= static_cast<int>(list.size())) {
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    }
    return list[static_cast<std::size_t>(Index)].get();
}

} // namespace

TDvdTitle::TDvdTitle(hb_title_s* ATitle) : FTitle(ATitle) {}

void TDvdTitle::LoadChapters() {
    for (int i = 0; i < countOf(FTitle->list_chapter); ++i) {
        FChapters.push_back(std::make_unique<TDvdChapter>(
            static_cast<Thb_chapter_t*>(hb_list_item(FTitle->list_chapter, i))));
    }
}

void TDvdTitle::LoadSubtitles() {
    for (int i = 0; i < countOf(FTitle->list_subtitle); ++i) {
        FSubtitles.push_back(std::make_unique<TDvdSubtitle>(
            static_cast<Thb_subtitle_t*>(hb_list_item(FTitle->list_subtitle, i))));
    }
}

void TDvdTitle::LoadAudios() {
    for (int i = 0; i < countOf(FTitle->list_audio); ++i) {
        FAudios.push_back(
            std::make_unique<TDvdAudio>(static_cast<Thb_audio_t*>(hb_list_item(FTitle->list_audio, i))));
    }
}

TDvdChapter* TDvdTitle::GetChapter(int Index) const {
    return itemAt(FChapters, Index);
}
TDvdSubtitle* TDvdTitle::GetSubtitle(int Index) const {
    return itemAt(FSubtitles, Index);
}
TDvdAudio* TDvdTitle::GetAudio(int Index) const {
    return itemAt(FAudios, Index);
}

int TDvdTitle::ChapterCount() const {
    return countOf(FTitle->list_chapter);
}
int TDvdTitle::SubtitleCount() const {
    return countOf(FTitle->list_subtitle);
}
int TDvdTitle::AudioCount() const {
    return countOf(FTitle->list_audio);
}
int TDvdTitle::Hours() const {
    return FTitle->hours;
}
int TDvdTitle::Minutes() const {
    return FTitle->minutes;
}
int TDvdTitle::Seconds() const {
    return FTitle->seconds;
}
// The record keeps a 90 kHz tick count: 180000 ticks give 2.0 seconds.
double TDvdTitle::Duration() const {
    return static_cast<double>(FTitle->duration) / 90000.0;
}
int TDvdTitle::AngleCount() const {
    return FTitle->angle_count;
}
int TDvdTitle::TitleIndex() const {
    return FTitle->index;
}
TDvdPalette TDvdTitle::Palette() const {
    return TDvdPalette(FTitle->palette);
}

} // namespace quorvex
