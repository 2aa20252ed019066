#include "RtspAuth.h"

#include "MediaPath.h"
#include "StoredMediaFactory.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>

namespace qvlive {

namespace {

// Files mounted at once; the least recently requested mount goes first. A mount that goes leaves every
// session of it playing, and the next request of its file mounts it again.
constexpr std::size_t kMaxMounts = 64;

// The on-demand mounts of a stored-media server.
struct MountState {
    // An empty root means a live server (nothing is mounted on demand).
    std::string root;
    std::mutex mutex;
    // Canonical paths mounted on demand, most recently requested last; guarded by mutex.
    std::list<std::string> mounted;
};

struct QvAuth {
    GstRTSPAuth parent;
    gboolean requireAuth;
    MountState* state; // owned
    GstRTSPMountPoints* mounts;
};

struct QvAuthClass {
    GstRTSPAuthClass parent;
};

GstRTSPAuthClass* parentClass = nullptr;

void SendResponse(GstRTSPAuth* auth, GstRTSPContext* ctx, GstRTSPStatusCode code) {
    if (!ctx->response || !ctx->request) {
        return;
    }
    gst_rtsp_message_init_response(ctx->response, code, gst_rtsp_status_as_text(code), ctx->request);
    if (code == GST_RTSP_STS_UNAUTHORIZED) {
        GstRTSPAuthClass* klass = GST_RTSP_AUTH_GET_CLASS(auth);
        if (klass->generate_authenticate_header) {
            klass->generate_authenticate_header(auth, ctx);
        }
    }
    gst_rtsp_client_send_message(ctx->client, ctx->session, ctx->response);
}

// The path and query of a request URI: its absolute form or only its path.
bool SplitRequestUri(const std::string& uri, std::string& path, std::string& query) {
    if (!uri.empty() && uri[0] == '/') {
        const std::size_t mark = uri.find('?');
        path = uri.substr(0, mark);
        query = mark == std::string::npos ? std::string() : uri.substr(mark + 1);
        return true;
    }
    GstRTSPUrl* url = nullptr;
    if (gst_rtsp_url_parse(uri.c_str(), &url) != GST_RTSP_OK || !url) {
        return false;
    }
    path = url->abspath ? url->abspath : "";
    query = url->query ? url->query : "";
    gst_rtsp_url_free(url);
    return true;
}

// Whether one Digest answer names the server's realm and the Request-URI requested (whole, or its path and
// query). The fields are read as GStreamer's own check reads them: the first of each name counts.
bool DigestAnswerNamesRequest(GstRTSPAuthParam** params, const char* ours, const char* requested) {
    const char* realm = nullptr;
    const char* uri = nullptr;
    for (GstRTSPAuthParam** p = params; p && *p; ++p) {
        if (!(*p)->name || !(*p)->value) {
            continue;
        }
        if (!realm && std::strcmp((*p)->name, "realm") == 0) {
            realm = (*p)->value;
        } else if (!uri && std::strcmp((*p)->name, "uri") == 0) {
            uri = (*p)->value;
        }
    }
    if (!realm || !uri || std::strcmp(realm, ours) != 0) {
        return false;
    }
    if (std::strcmp(uri, requested) == 0) {
        return true;
    }
    std::string path;
    std::string query;
    std::string requestedPath;
    std::string requestedQuery;
    return SplitRequestUri(uri, path, query) && SplitRequestUri(requested, requestedPath, requestedQuery) &&
           path == requestedPath && query == requestedQuery;
}

// Whether the Digest credentials were computed for this request: every Digest answer of the header names
// the server's realm and this request's URI (the response itself is checked by the parent class, which
// accepts any one answer that is right).
bool DigestFieldsMatchRequest(GstRTSPAuth* auth, GstRTSPContext* ctx) {
    // The Request-URI as the client sent it (the server's parsed form drops a trailing '/', which clients
    // put on the aggregate URI of a PLAY).
    const char* requested =
        ctx->request->type == GST_RTSP_MESSAGE_REQUEST ? ctx->request->type_data.request.uri : nullptr;
    GstRTSPAuthCredential** credentials =
        gst_rtsp_message_parse_auth_credentials(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
    if (!credentials || !requested) {
        if (credentials) {
            gst_rtsp_auth_credentials_free(credentials);
        }
        return false;
    }
    gchar* ours = gst_rtsp_auth_get_realm(auth);
    bool answered = false;
    bool match = ours != nullptr;
    for (GstRTSPAuthCredential** c = credentials; *c && match; ++c) {
        if ((*c)->scheme == GST_RTSP_AUTH_DIGEST) {
            answered = true;
            match = DigestAnswerNamesRequest((*c)->params, ours, requested);
        }
    }
    g_free(ours);
    gst_rtsp_auth_credentials_free(credentials);
    return answered && match;
}

bool HasValidCredentials(GstRTSPAuth* auth, GstRTSPContext* ctx) {
    if (ctx->token) {
        return true;
    }
    // Basic credentials are never accepted, whatever they contain.
    gchar* value = nullptr;
    if (ctx->request &&
        gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_AUTHORIZATION, &value, 0) == GST_RTSP_OK) {
        if (!value || g_ascii_strncasecmp(value, "Digest", 6) != 0) {
            return false;
        }
    } else {
        return false;
    }
    if (!DigestFieldsMatchRequest(auth, ctx)) {
        return false;
    }
    if (parentClass->authenticate) {
        parentClass->authenticate(auth, ctx);
    }
    return ctx->token != nullptr;
}

void Unmount(QvAuth* self, const std::string& path) {
    self->state->mounted.remove(path);
    gst_rtsp_mount_points_remove_factory(self->mounts, path.c_str());
}

enum class Requested { Other, Served, Refused };
// Whether a request's file is looked into for its kind (the requests that make a media: DESCRIBE, SETUP).
enum class KindCheck { Skip, Check };

// Mounts the file a request names under the canonical form of its path, checking again on every request
// that the name still leads to a regular file inside the folder (a mount whose name no longer does is
// dropped, so the request finds nothing). Refused: the name leads to a file of a kind that is not served.
Requested MountRequestedFile(QvAuth* self, GstRTSPContext* ctx, KindCheck kindCheck) {
    MountState& state = *self->state;
    if (!ctx->uri || !ctx->uri->abspath || state.root.empty()) {
        return Requested::Other;
    }
    gchar* made = gst_rtsp_mount_points_make_path(self->mounts, ctx->uri);
    if (!made) {
        return Requested::Other;
    }
    const std::string path = made;
    g_free(made);
    std::lock_guard lock(state.mutex);
    const bool mounted = std::find(state.mounted.begin(), state.mounted.end(), path) != state.mounted.end();
    auto file = ResolveCanonicalMediaFile(state.root, path);
    if (!file) {
        if (mounted) {
            Unmount(self, path);
        }
        return Requested::Other;
    }
    if (kindCheck == KindCheck::Check) {
        const int fd = OpenMediaFile(state.root, path);
        const bool refused = fd >= 0 && IsRefusedKind(fd);
        if (fd >= 0) {
            close(fd);
        }
        if (refused) {
            return Requested::Refused;
        }
    }
    if (mounted) {
        // Most recently requested last.
        state.mounted.remove(path);
        state.mounted.push_back(path);
        return Requested::Served;
    }
    gint matched = 0;
    GstRTSPMediaFactory* existing = gst_rtsp_mount_points_match(self->mounts, path.c_str(), &matched);
    if (existing) {
        g_object_unref(existing);
        if (matched == static_cast<gint>(path.size())) {
            return Requested::Served;
        }
    }
    GstRTSPMediaFactory* factory = NewStoredMediaFactory(state.root, path, *file);
    if (!factory) {
        return Requested::Other;
    }
    gst_rtsp_mount_points_add_factory(self->mounts, path.c_str(), factory);
    state.mounted.push_back(path);
    while (state.mounted.size() > kMaxMounts) {
        Unmount(self, state.mounted.front());
    }
    return Requested::Served;
}

gboolean Check(GstRTSPAuth* auth, GstRTSPContext* ctx, const gchar* check) {
    auto* self = reinterpret_cast<QvAuth*>(auth);
    if (g_str_equal(check, GST_RTSP_AUTH_CHECK_URL)) {
        if (self->requireAuth && !HasValidCredentials(auth, ctx)) {
            SendResponse(auth, ctx, GST_RTSP_STS_UNAUTHORIZED);
            return FALSE;
        }
        if (ctx->method & (GST_RTSP_ANNOUNCE | GST_RTSP_RECORD)) {
            SendResponse(auth, ctx, GST_RTSP_STS_METHOD_NOT_ALLOWED);
            return FALSE;
        }
        const KindCheck kindCheck =
            (ctx->method & (GST_RTSP_DESCRIBE | GST_RTSP_SETUP)) ? KindCheck::Check : KindCheck::Skip;
        if ((ctx->method & (GST_RTSP_DESCRIBE | GST_RTSP_SETUP | GST_RTSP_PLAY)) &&
            MountRequestedFile(self, ctx, kindCheck) == Requested::Refused) {
            SendResponse(auth, ctx, GST_RTSP_STS_UNSUPPORTED_MEDIA_TYPE);
            return FALSE;
        }
        return TRUE;
    }
    if (g_str_equal(check, GST_RTSP_AUTH_CHECK_TRANSPORT_CLIENT_SETTINGS)) {
        return FALSE;
    }
    // Connections are accepted (no TLS); access to a mount was decided by the URL check of the request.
    return TRUE;
}

void Finalize(GObject* object) {
    auto* self = reinterpret_cast<QvAuth*>(object);
    delete self->state;
    self->state = nullptr;
    if (self->mounts) {
        g_object_unref(self->mounts);
        self->mounts = nullptr;
    }
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void ClassInit(gpointer klass, gpointer) {
    parentClass = static_cast<GstRTSPAuthClass*>(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    reinterpret_cast<GstRTSPAuthClass*>(klass)->check = Check;
}

GType AuthType() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        GType t = g_type_register_static_simple(GST_TYPE_RTSP_AUTH, "QvRtspAuth", sizeof(QvAuthClass),
                                                ClassInit, sizeof(QvAuth), nullptr, GTypeFlags(0));
        g_once_init_leave(&type, t);
    }
    return static_cast<GType>(type);
}

} // namespace

GstRTSPAuth* NewRtspAuth(bool requireAuth, const std::string& mediaRoot, GstRTSPMountPoints* mounts) {
    auto* self = static_cast<QvAuth*>(g_object_new(AuthType(), nullptr));
    self->requireAuth = requireAuth;
    self->state = new MountState;
    self->state->root = mediaRoot;
    self->mounts = static_cast<GstRTSPMountPoints*>(g_object_ref(mounts));
    auto* auth = reinterpret_cast<GstRTSPAuth*>(self);
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    gst_rtsp_auth_set_realm(auth, "Quorvex");
    return auth;
}

} // namespace qvlive
