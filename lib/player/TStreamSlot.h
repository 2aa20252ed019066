// One stream kind of an open movie (video, audio or subtitles): its packet queue, frame ring, decoder, the
// selected stream and the kind's stream list. The player keeps one slot per kind in an array, so what is the
// same for every kind is written once as a loop.
#pragma once

#include "player/TAVStreamProperties.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

struct AVStream;

namespace quorvex {

class TAVPacketQueue;
class TDecoder;
class TFrameQueue;

using TAVStreamPropList = std::vector<std::unique_ptr<TAVStreamProperties>>;

enum TStreamKind : int { skVideo, skAudio, skSubtitle };
constexpr std::array<TStreamKind, 3> AllStreamKinds{skVideo, skAudio, skSubtitle};

struct TStreamSlot {
    // Made by the opening thread before the engine threads start; released by CloseMovie after they stopped.
    std::unique_ptr<TAVPacketQueue> queue; // packets: read thread -> decoder thread
    std::unique_ptr<TFrameQueue> ring;     // decoded frames: decoder thread -> presenting thread
    // The running decoder: started by the opening thread, replaced by the read thread at a switch.
    std::unique_ptr<TDecoder> decoder;
    // The selected stream: switched by the read thread while the main and refresh threads read it. The
    // streams themselves live until the input is closed.
    std::atomic<AVStream*> stream{nullptr};
    std::atomic<int> number{-1}; // its number in the input, -1: none
    // The selection as a position in `list`: the main thread asks for a change by setting it with `changed`,
    // the read thread carries the change out and clears `changed`.
    std::atomic<int> index{-1};
    std::atomic<bool> changed{false};
    // Numbers and properties of the kind's streams: built at the open, trimmed by the read thread after a
    // failed switch; guarded by the player's stream lock.
    std::vector<int> list;
    TAVStreamPropList props;
};

} // namespace quorvex
