// The RTSP servers' access check on hostile requests. Input: a method byte, the request path up to the first
// NUL, then the Authorization header's value. Two checks see every request:
//  - one that requires a login (a user exists, but the input never carries the answer to a fresh challenge):
//    every request is refused with 401 and a challenge, whatever it carries;
//  - one without a login that mounts stored media on demand: recording is refused with 405, every other
//    request passes, and anything mounted plays a regular file inside the media folder.
#include "FuzzSupport.h"

#include "MediaFolder.h"
#include "RtspAuth.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::array<GstRTSPMethod, 9> kMethods = {
    GST_RTSP_DESCRIBE, GST_RTSP_SETUP,         GST_RTSP_PLAY,     GST_RTSP_ANNOUNCE, GST_RTSP_RECORD,
    GST_RTSP_OPTIONS,  GST_RTSP_GET_PARAMETER, GST_RTSP_TEARDOWN, GST_RTSP_PAUSE};

gboolean RecordStatus(GstRTSPClient*, GstRTSPMessage* message, gboolean, gpointer data) {
    GstRTSPStatusCode code = GST_RTSP_STS_INVALID;
    gst_rtsp_message_parse_response(message, &code, nullptr, nullptr);
    *static_cast<GstRTSPStatusCode*>(data) = code;
    return TRUE;
}

// One request through one access check; the status of the response it sent (INVALID when none).
struct Outcome {
    gboolean allowed = FALSE;
    GstRTSPStatusCode status = GST_RTSP_STS_INVALID;
};

Outcome Check(GstRTSPAuth* auth, GstRTSPMethod method, const std::string& path,
              const std::string* authorization) {
    Outcome out;
    const std::string text = "rtsp://127.0.0.1:8554" + path;
    GstRTSPUrl* url = nullptr;
    if (gst_rtsp_url_parse(text.c_str(), &url) != GST_RTSP_OK || !url) {
        return out;
    }
    GstRTSPMessage* request = nullptr;
    GstRTSPMessage* response = nullptr;
    gst_rtsp_message_new_request(&request, method, text.c_str());
    gst_rtsp_message_new(&response);
    gst_rtsp_message_add_header(request, GST_RTSP_HDR_CSEQ, "1");
    if (authorization) {
        gst_rtsp_message_add_header(request, GST_RTSP_HDR_AUTHORIZATION, authorization->c_str());
    }
    GstRTSPClient* client = gst_rtsp_client_new();
    gst_rtsp_client_set_send_func(client, RecordStatus, &out.status, nullptr);

    GstRTSPContext ctx{};
    ctx.client = client;
    ctx.request = request;
    ctx.response = response;
    ctx.uri = url;
    ctx.method = method;
    ctx.auth = auth;
    gst_rtsp_context_push_current(&ctx);
    out.allowed = gst_rtsp_auth_check(GST_RTSP_AUTH_CHECK_URL);
    gst_rtsp_context_pop_current(&ctx);

    g_object_unref(client);
    gst_rtsp_message_free(response);
    gst_rtsp_message_free(request);
    gst_rtsp_url_free(url);
    return out;
}

// Every factory the check mounted must play a regular file inside the media folder.
void CheckMounts(GstRTSPMountPoints* mounts, const std::string& path, const qvfuzz::MediaFolder& folder) {
    gint matched = 0;
    GstRTSPMediaFactory* factory = gst_rtsp_mount_points_match(mounts, path.c_str(), &matched);
    if (!factory) {
        return;
    }
    gchar* uri = GST_IS_RTSP_MEDIA_FACTORY_URI(factory)
                     ? gst_rtsp_media_factory_uri_get_uri(GST_RTSP_MEDIA_FACTORY_URI(factory))
                     : nullptr;
    g_object_unref(factory);
    if (!uri) {
        qvfuzz::fail("a mount plays no file");
    }
    gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
    g_free(uri);
    const std::string name = file ? file : "";
    g_free(file);
    struct stat st {};
    if (name.rfind(folder.root + "/", 0) != 0 || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        qvfuzz::fail("a request mounted something that is not a regular file inside the media folder");
    }
}

} // namespace

// GLib keeps a few blocks for the life of the process (type system, thread pools): not ours to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = gst_init_check(nullptr, nullptr, nullptr);
    static const qvfuzz::MediaFolder folder("rtsp");
    if (!started || folder.root.empty()) {
        qvfuzz::fail("GStreamer or the media folder could not be set up");
    }
    if (size == 0) {
        return 0;
    }
    const GstRTSPMethod method = kMethods[data[0] % kMethods.size()];
    const std::vector<std::string> words = qvfuzz::words(data + 1, size - 1);
    const std::string& path = words[0];
    std::string authorization;
    for (std::size_t i = 1; i < words.size(); i++) {
        authorization += (i > 1 ? std::string(1, '\0') : std::string()) + words[i];
    }
    const std::string* header = words.size() > 1 ? &authorization : nullptr;

    {
        GstRTSPMountPoints* mounts = gst_rtsp_mount_points_new();
        GstRTSPAuth* auth = qvlive::NewRtspAuth(true, folder.root, mounts);
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
        gst_rtsp_auth_add_digest(auth, "viewer", "secret", token);
        gst_rtsp_token_unref(token);
        const Outcome out = Check(auth, method, path, header);
        if (out.status != GST_RTSP_STS_INVALID || out.allowed) {
            if (out.allowed || out.status != GST_RTSP_STS_UNAUTHORIZED) {
                qvfuzz::fail("a request without a valid login was not refused with 401");
            }
        }
        gint matched = 0;
        GstRTSPMediaFactory* factory = gst_rtsp_mount_points_match(mounts, path.c_str(), &matched);
        if (factory) {
            g_object_unref(factory);
            qvfuzz::fail("a request without a valid login mounted media");
        }
        g_object_unref(auth);
        g_object_unref(mounts);
    }
    {
        GstRTSPMountPoints* mounts = gst_rtsp_mount_points_new();
        GstRTSPAuth* auth = qvlive::NewRtspAuth(false, folder.root, mounts);
        const Outcome out = Check(auth, method, path, header);
        const bool recording = method == GST_RTSP_ANNOUNCE || method == GST_RTSP_RECORD;
        if (out.status != GST_RTSP_STS_INVALID || out.allowed) {
            if (recording && (out.allowed || out.status != GST_RTSP_STS_METHOD_NOT_ALLOWED)) {
                qvfuzz::fail("a recording request was not refused with 405");
            }
            if (!recording && !out.allowed) {
                qvfuzz::fail("a request was refused by a server without a login");
            }
        }
        CheckMounts(mounts, path, folder);
        g_object_unref(auth);
        g_object_unref(mounts);
    }
    return 0;
}
