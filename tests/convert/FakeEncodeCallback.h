// The engine's callback record, for the stand-in engine of the tests (which cannot include the real
// engine header: it declares the entry points with loose types of its own).
//
// This mirrors the record of the engine library (qvengine.h): nine fields in this order, natural 64-bit C
// layout. Every callback gets owner as its first argument and runs on the thread that calls it.
#pragma once

#include <cstdint>

struct AVFrame;

extern "C" {

typedef void (*TCheckStateProc)(void* owner, int32_t* state);
typedef void (*TEncodeProgressProc)(void* owner, double converted, double duration);
typedef void (*TVideoBufferProc)(void* owner, AVFrame* frame, double timeStamp, int32_t* modified);
typedef void (*TAudioBufferProc)(void* owner, AVFrame* frame, double timeStamp);
typedef void (*TFinishProc)(void* owner);
typedef void (*TDoErrorProc)(void* owner);

struct EncodeCallback {
    void* owner;
    int32_t flip;                        // 1: video frames bottom-up
    int32_t rgb;                         // 1: video frames as 32-bit BGRA without row padding
    TCheckStateProc check_state;         // writes 1 to ask for a stop, 2 for a pause; else leaves it
    TEncodeProgressProc encode_progress; // seconds produced so far, total seconds (either may be NaN)
    TVideoBufferProc video_buffer;       // null: the engine hands over no video frames
    TAudioBufferProc audio_buffer;       // null: the engine hands over no audio frames
    TFinishProc finish;                  // once, when the run ends
    TDoErrorProc do_error;               // when the engine meets an error
};

} // extern "C"
