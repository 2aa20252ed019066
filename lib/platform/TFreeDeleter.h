// Deleters for C objects that are released by a free function, for std::unique_ptr.
//
// Free names the function: a function itself, or a variable holding a pointer to it (a run-time bound
// entry point), so one template serves code that links a C library and code that binds it at run time.
// Two shapes of free function are common:
//   TFreeByAddress<av_frame_free>   the function takes the address of the pointer and nulls it
//   TFreeByValue<sws_freeContext>   the function takes the pointer itself
#pragma once

namespace quorvex {

template <auto& Free> struct TFreeByAddress {
    template <class T> void operator()(T* object) const noexcept { Free(&object); }
};

template <auto& Free> struct TFreeByValue {
    template <class T> void operator()(T* object) const noexcept { Free(object); }
};

} // namespace quorvex
