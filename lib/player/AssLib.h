// Run-time binding of libass (text subtitles drawn on the picture) and owning pointers for its objects.
#pragma once

#include <memory>
#include <string>

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace quorvex {

// Loads libass once per process and binds its entry points. True when they are bound; false when the
// library is missing or lacks an entry, with the reason in *error (text subtitles are then not drawn).
// The library stays loaded until the process ends. Any thread.
bool LoadAssLib(std::string* error);

struct TAssLibraryDeleter {
    void operator()(ass_library* library) const noexcept;
};
struct TAssRendererDeleter {
    void operator()(ass_renderer* renderer) const noexcept;
};
struct TAssTrackDeleter {
    void operator()(ass_track* track) const noexcept;
};
// A renderer and a track must be released before the library they were made with.
using TAssLibraryPtr = std::unique_ptr<ass_library, TAssLibraryDeleter>;
using TAssRendererPtr = std::unique_ptr<ass_renderer, TAssRendererDeleter>;
using TAssTrackPtr = std::unique_ptr<ass_track, TAssTrackDeleter>;

} // namespace quorvex
