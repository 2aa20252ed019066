// Capture device lists in the form the command line takes.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

struct AVDeviceInfoList;

namespace quorvex {

class TStringList;

// Clears List, then adds the capture devices of the system: Video true lists V4L2 video devices (their
// device paths, for "-f v4l2 -i NAME"); false lists PulseAudio sources when a PulseAudio server
// answers, ALSA capture devices otherwise (for "-f pulse -i NAME" / "-f alsa -i NAME"). Returns the
// input format name the names belong to ("v4l2", "pulse", "alsa"), or "" when the list is empty.
// Never throws for a system without such devices; loads the libraries (their exceptions propagate).
std::string GetCaptureDevices(TStringList& List, bool Video);

// The same list without the format name; kept for callers written against the older interface.
void GetDirectShowDevices(TStringList& List, bool Video);

// The device names of Devices that can deliver Type, in list order.
std::vector<std::string> CaptureDeviceNames(const AVDeviceInfoList* Devices, AVMediaType Type);

} // namespace quorvex
