// Told by a decoder thread when it meets the end-of-play marker. Called on that decoder's thread.
#pragma once

namespace quorvex {

class IEndOfPlaySink {
public:
    virtual ~IEndOfPlaySink() = default;
    virtual void DoPlaybackFinished() = 0;
};

} // namespace quorvex
