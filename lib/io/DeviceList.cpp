/*
 * Lists capture devices through libavdevice: an input format is looked up by name, its sources are
 * enumerated, and the names are filtered by media type. GetCaptureDevices tries the formats for
 * video or audio in order and keeps the first that yields names.
 */
#include "io/DeviceList.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "platform/TStringList.h"

#include <memory>

namespace quorvex {

namespace {

// Lets a unique_ptr release the list with avdevice_free_list_devices, which takes the pointer's
// address.
struct DeviceListFree {
    void operator()(AVDeviceInfoList* list) const noexcept {
        if (list) {
            avdevice_free_list_devices(&list);
        }
    }
};
using DeviceListPtr = std::unique_ptr<AVDeviceInfoList, DeviceListFree>;

std::vector<std::string> listOf(const char* format, AVMediaType type) {
    const AVInputFormat* fmt = av_find_input_format(format);
    if (!fmt) {
        return {};
    }
    AVDeviceInfoList* raw = nullptr;
    int ret = avdevice_list_input_sources(fmt, nullptr, nullptr, &raw);
    // Taken into ownership before ret is checked, so a list filled before an error is still freed.
    DeviceListPtr list(raw);
    if (ret < 0) {
        return {};
    }
    return CaptureDeviceNames(list.get(), type);
}

} // namespace

std::vector<std::string> CaptureDeviceNames(const AVDeviceInfoList* Devices, AVMediaType Type) {
    std::vector<std::string> names;
    if (!Devices) {
        return names;
    }
    for (int i = 0; i < Devices->nb_devices; ++i) {
        const AVDeviceInfo* device = Devices->devices[i];
        if (!device || !device->device_name || !*device->device_name) {
            continue;
        }
        // An empty media type list matches any Type; otherwise one matching entry is enough.
        bool matches = device->nb_media_types == 0; // a device that does not say is taken as it is
        for (int t = 0; t < device->nb_media_types; ++t) {
            matches = matches || device->media_types[t] == Type;
        }
        if (matches) {
            names.emplace_back(device->device_name);
        }
    }
    return names;
}

std::string GetCaptureDevices(TStringList& List, bool Video) {
    LoadLibs();
    List.Clear();
    // Video has only v4l2; audio tries pulse, then alsa. The null second entry ends the video
    // loop.
    const char* const candidates[] = {Video ? "v4l2" : "pulse", Video ? nullptr : "alsa"};
    for (const char* format : candidates) {
        if (!format) {
            break;
        }
        std::vector<std::string> names = listOf(format, Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
        if (!names.empty()) {
            for (const std::string& name : names) {
                List.Add(name);
            }
            return format;
        }
    }
    return "";
}

void GetDirectShowDevices(TStringList& List, bool Video) {
    GetCaptureDevices(List, Video);
}

} // namespace quorvex
