// Enumerations and constants shared by the playback engine.
#pragma once

#include <cstdint>

namespace quorvex {

// smExactFrame: from the key frame before the target, decoding and dropping what precedes it, so the picture
// shown is the one at the target and the sound starts there too.
enum TAVSeekMode { smKeyFrame, smAnyFrame, smExactFrame };
enum TAVSeekPositionMode { spDefault, spForwardRequest, spBackwardRequest };
enum TAVClock { clAudio, clVideo, clExternal };
enum TAVAudioChannel { Stero, Left, Right };

// Data pointer of the end-of-play marker packet: the bytes "EOF\0" in memory order. Never dereferenced.
constexpr std::uintptr_t PKTEOF = 0x00464F45;

// Master clock kinds as returned by get_master_sync_type.
constexpr int AV_SYNC_AUDIO_MASTER = 0;
constexpr int AV_SYNC_VIDEO_MASTER = 1;
constexpr int AV_SYNC_EXTERNAL_CLOCK = 2;

// Sum of the packet queues' Size above which the read thread stops reading (15 MiB).
constexpr int MAX_QUEUE_SIZE = 15 * 1024 * 1024;
// A packet queue holding more packets than this needs no more data.
constexpr int MIN_FRAMES = 5;

// The width reported to views: a rounded to the nearest multiple of 16, at least 16.
constexpr int RoundTo16(int a) {
    const int r = (a + 8) & ~15;
    return r < 16 ? 16 : r;
}

} // namespace quorvex
