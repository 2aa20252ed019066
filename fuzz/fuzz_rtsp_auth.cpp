// The RTSP servers' access check on hostile requests. Input: a control byte (low four bits: the method; bit
// 0x10: answer a fresh challenge), the request path up to the first NUL, then either the Authorization
// header's value, or (answering) the realm and the uri the answer names. Three checks see every request:
//  - one that requires a login, given the raw header (the input never carries the answer to a fresh
//    challenge): every request is refused with 401 and a challenge, whatever it carries;
//  - the same, given a Digest answer computed with the right password for the fresh challenge's nonce and
//    the input's realm and uri: it passes exactly when the realm is the server's and the uri is the
//    request's URI, whole or as its path (recording then refused with 405), and is refused with 401
//    otherwise;
//  - one without a login that mounts stored media on demand: recording is refused with 405, every other
//    request passes, and anything mounted plays a regular file inside the media folder.
// With bit 0x20 of the control byte the rest of the input is what a client sends on its connection instead:
// request heads and bodies as raw bytes, read by a connection with the servers' request limits. No message
// read may carry a body larger than the limit, and every request read goes through the login check, which
// must refuse it.
#include "FuzzSupport.h"

#include "ClientAdmission.h"
#include "MediaFolder.h"
#include "MediaMountPoints.h"
#include "MediaPath.h"
#include "RtspAuth.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::array<GstRTSPMethod, 9> kMethods = {
    GST_RTSP_DESCRIBE, GST_RTSP_SETUP,         GST_RTSP_PLAY,     GST_RTSP_ANNOUNCE, GST_RTSP_RECORD,
    GST_RTSP_OPTIONS,  GST_RTSP_GET_PARAMETER, GST_RTSP_TEARDOWN, GST_RTSP_PAUSE};

// One request through one access check; the status of the response it sent (INVALID when none) and its
// challenge.
struct Outcome {
    gboolean allowed = FALSE;
    GstRTSPStatusCode status = GST_RTSP_STS_INVALID;
    std::string challenge;
};

gboolean RecordStatus(GstRTSPClient*, GstRTSPMessage* message, gboolean, gpointer data) {
    auto* out = static_cast<Outcome*>(data);
    gst_rtsp_message_parse_response(message, &out->status, nullptr, nullptr);
    gchar* value = nullptr;
    if (gst_rtsp_message_get_header(message, GST_RTSP_HDR_WWW_AUTHENTICATE, &value, 0) == GST_RTSP_OK &&
        value) {
        out->challenge = value;
    }
    return TRUE;
}

std::string Md5(const std::string& text) {
    gchar* sum =
        g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), static_cast<gssize>(text.size()));
    std::string out = sum;
    g_free(sum);
    return out;
}

std::string Quoted(const std::string& header, const std::string& name) {
    const std::size_t at = header.find(name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + name.size() + 2;
    return header.substr(start, header.find('"', start) - start);
}

// A quoted-string value can hold neither a quote nor a backslash nor a line break as given.
bool Quotable(const std::string& value) {
    return value.find_first_of("\"\\\r\n") == std::string::npos;
}

// The connection every request comes in on (a challenge's nonce is bound to the client's address).
GstRTSPConnection* Connection() {
    static GstRTSPConnection* connection = [] {
        GstRTSPConnection* made = nullptr;
        GSocket* socket =
            g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
        if (!socket || gst_rtsp_connection_create_from_socket(socket, "127.0.0.1", 40000, nullptr, &made) !=
                           GST_RTSP_OK) {
            qvfuzz::fail("no connection for the requests");
        }
        g_object_unref(socket);
        return made;
    }();
    return connection;
}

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
    gst_rtsp_client_set_send_func(client, RecordStatus, &out, nullptr);

    GstRTSPContext ctx{};
    ctx.client = client;
    ctx.conn = Connection();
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

// Where a request path is mounted: its canonical form, or the path itself when it has none.
std::string MountKey(const std::string& path) {
    return qvlive::CanonicalUrlPath(path).value_or(path);
}

// Every factory the check mounted must play a regular file inside the media folder.
void CheckMounts(GstRTSPMountPoints* mounts, const std::string& path, const qvfuzz::MediaFolder& folder) {
    gint matched = 0;
    GstRTSPMediaFactory* factory = gst_rtsp_mount_points_match(mounts, MountKey(path).c_str(), &matched);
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

// An access check that requires a login, with the one user "viewer" (password "secret").
GstRTSPAuth* NewLoginCheck(const qvfuzz::MediaFolder& folder, GstRTSPMountPoints* mounts) {
    GstRTSPAuth* auth = qvlive::NewRtspAuth(true, folder.root, mounts);
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
    gst_rtsp_auth_add_digest(auth, "viewer", "secret", token);
    gst_rtsp_token_unref(token);
    return auth;
}

// A connection whose peer has sent bytes and closed: the server's side of a client that sent them, over
// TCP on the loopback address as the servers' connections are.
GstRTSPConnection* ConnectionThatReceived(const std::uint8_t* data, std::size_t size) {
    static const int listener = [] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 4) != 0) {
            qvfuzz::fail("no listening socket for the raw requests");
        }
        return fd;
    }();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The whole input fits in the socket's buffers (inputs are small), so the write does not wait.
    int buffer = static_cast<int>(size) + 65536;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        qvfuzz::fail("no connection to the listening socket");
    }
    const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (server < 0) {
        qvfuzz::fail("the connection was not accepted");
    }
    const int ends[2] = {client, server};
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = write(ends[0], data + sent, size - sent);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    close(ends[0]);
    GSocket* socket = g_socket_new_from_fd(ends[1], nullptr);
    GstRTSPConnection* connection = nullptr;
    if (!socket || gst_rtsp_connection_create_from_socket(socket, "127.0.0.1", 40001, nullptr, &connection) !=
                       GST_RTSP_OK) {
        qvfuzz::fail("no connection for the raw requests");
    }
    g_object_unref(socket);
    gst_rtsp_connection_set_content_length_limit(connection, qvlive::kMaxRequestBody);
    return connection;
}

// Reads every message the bytes hold, as the server's connection would, and checks each request read.
void ReadRawRequests(const std::uint8_t* data, std::size_t size, const qvfuzz::MediaFolder& folder) {
    GstRTSPConnection* connection = ConnectionThatReceived(data, size);
    GstRTSPMountPoints* mounts = qvlive::NewMediaMountPoints();
    GstRTSPAuth* auth = NewLoginCheck(folder, mounts);
    for (int i = 0; i < 64; ++i) {
        GstRTSPMessage* message = nullptr;
        gst_rtsp_message_new(&message);
        if (gst_rtsp_connection_receive_usec(connection, message, 100000) != GST_RTSP_OK) {
            gst_rtsp_message_free(message);
            break;
        }
        guint8* body = nullptr;
        guint bodySize = 0;
        gst_rtsp_message_get_body(message, &body, &bodySize);
        if (bodySize > qvlive::kMaxRequestBody) {
            qvfuzz::fail("a message with a body above the request limit was read");
        }
        GstRTSPMethod method = GST_RTSP_INVALID;
        const gchar* uri = nullptr;
        if (gst_rtsp_message_get_type(message) == GST_RTSP_MESSAGE_REQUEST &&
            gst_rtsp_message_parse_request(message, &method, &uri, nullptr) == GST_RTSP_OK && uri) {
            const std::string text = uri;
            const std::string prefix = "rtsp://127.0.0.1:8554";
            gchar* authorization = nullptr;
            gst_rtsp_message_get_header(message, GST_RTSP_HDR_AUTHORIZATION, &authorization, 0);
            const std::string header = authorization ? authorization : "";
            if (text.rfind(prefix, 0) == 0 && method != GST_RTSP_INVALID) {
                const Outcome out =
                    Check(auth, method, text.substr(prefix.size()), authorization ? &header : nullptr);
                if (out.allowed) {
                    qvfuzz::fail("a raw request without a valid login passed the check");
                }
            }
        }
        gst_rtsp_message_free(message);
    }
    g_object_unref(auth);
    g_object_unref(mounts);
    gst_rtsp_connection_free(connection);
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
    if ((data[0] & 0x20) != 0) {
        ReadRawRequests(data + 1, size - 1, folder);
        return 0;
    }
    const GstRTSPMethod method = kMethods[(data[0] & 0x0f) % kMethods.size()];
    const bool answering = (data[0] & 0x10) != 0;
    const bool recording = method == GST_RTSP_ANNOUNCE || method == GST_RTSP_RECORD;
    const std::vector<std::string> words = qvfuzz::words(data + 1, size - 1);
    const std::string& path = words[0];
    std::string authorization;
    for (std::size_t i = 1; i < words.size(); i++) {
        authorization += (i > 1 ? std::string(1, '\0') : std::string()) + words[i];
    }
    const std::string* header = words.size() > 1 ? &authorization : nullptr;

    if (answering && words.size() >= 3 && Quotable(words[1]) && Quotable(words[2])) {
        GstRTSPMountPoints* mounts = qvlive::NewMediaMountPoints();
        GstRTSPAuth* auth = NewLoginCheck(folder, mounts);
        const Outcome challenge = Check(auth, method, path, nullptr);
        const std::string nonce = Quoted(challenge.challenge, "nonce");
        const std::string& realm = words[1];
        const std::string& uri = words[2];
        const std::string methodName = gst_rtsp_method_as_text(method);
        const std::string response =
            Md5(Md5("viewer:" + realm + ":secret") + ":" + nonce + ":" + Md5(methodName + ":" + uri));
        const std::string answer = "Digest username=\"viewer\", realm=\"" + realm + "\", nonce=\"" + nonce +
                                   "\", uri=\"" + uri + "\", response=\"" + response + "\"";
        const Outcome out = Check(auth, method, path, &answer);
        if (out.status != GST_RTSP_STS_INVALID || out.allowed) {
            const std::string url = "rtsp://127.0.0.1:8554" + path;
            const bool named = uri == url || (!path.empty() && path[0] == '/' && uri == path &&
                                              path.find('?') == std::string::npos);
            const bool ours = realm == "Quorvex";
            if (!nonce.empty() && named && ours && !recording && !out.allowed) {
                qvfuzz::fail("a right answer for the request's URI and the server's realm was refused");
            }
            if (!nonce.empty() && named && ours && recording &&
                out.status != GST_RTSP_STS_METHOD_NOT_ALLOWED) {
                qvfuzz::fail("an authenticated recording request was not refused with 405");
            }
            if (!ours && (out.allowed || out.status != GST_RTSP_STS_UNAUTHORIZED)) {
                qvfuzz::fail("an answer for a realm of the client's choice was accepted");
            }
        }
        CheckMounts(mounts, path, folder);
        g_object_unref(auth);
        g_object_unref(mounts);
    }
    {
        GstRTSPMountPoints* mounts = qvlive::NewMediaMountPoints();
        GstRTSPAuth* auth = NewLoginCheck(folder, mounts);
        const Outcome out = Check(auth, method, path, header);
        if (out.status != GST_RTSP_STS_INVALID || out.allowed) {
            if (out.allowed || out.status != GST_RTSP_STS_UNAUTHORIZED) {
                qvfuzz::fail("a request without a valid login was not refused with 401");
            }
        }
        gint matched = 0;
        GstRTSPMediaFactory* factory = gst_rtsp_mount_points_match(mounts, MountKey(path).c_str(), &matched);
        if (factory) {
            g_object_unref(factory);
            qvfuzz::fail("a request without a valid login mounted media");
        }
        g_object_unref(auth);
        g_object_unref(mounts);
    }
    {
        GstRTSPMountPoints* mounts = qvlive::NewMediaMountPoints();
        GstRTSPAuth* auth = qvlive::NewRtspAuth(false, folder.root, mounts);
        const Outcome out = Check(auth, method, path, header);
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
