// What a player needs from a view. A view registers itself with TAVPlayer::RegisterView and must
// unregister before it is destroyed; the player never owns it. Both calls arrive on the main thread.
#pragma once

struct AVFrame;

namespace quorvex {

class IAVView {
public:
    virtual ~IAVView() = default;
    // Presents one picture. The frame belongs to the player and is freed when the call returns.
    virtual void DoVideoDisplay(AVFrame* AFrame) = 0;
    // The size of the pictures to come; (0, 0) when the movie was closed.
    virtual void SetViewSize(int AWidth, int AHeight) = 0;
};

} // namespace quorvex
