#include "RtspAuth.h"

#include "MediaPath.h"
#include "StoredMediaFactory.h"

#include <cstring>
#include <new>

namespace qvlive {

namespace {

struct QvAuth {
    GstRTSPAuth parent;
    gboolean requireAuth;
    // Owned: an empty root means a live server (nothing is mounted on demand).
    std::string* root;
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
    if (parentClass->authenticate) {
        parentClass->authenticate(auth, ctx);
    }
    return ctx->token != nullptr;
}

void MountRequestedFile(QvAuth* self, GstRTSPContext* ctx) {
    if (!ctx->uri || !ctx->uri->abspath || self->root->empty()) {
        return;
    }
    const char* path = ctx->uri->abspath;
    gint matched = 0;
    GstRTSPMediaFactory* existing = gst_rtsp_mount_points_match(self->mounts, path, &matched);
    if (existing) {
        g_object_unref(existing);
        if (matched == static_cast<gint>(std::strlen(path))) {
            return;
        }
    }
    auto file = ResolveMediaFile(*self->root, path);
    if (!file) {
        return;
    }
    gchar* uri = gst_filename_to_uri(file->c_str(), nullptr);
    if (!uri) {
        return;
    }
    GstRTSPMediaFactory* factory = NewStoredMediaFactory(uri);
    g_free(uri);
    gst_rtsp_mount_points_add_factory(self->mounts, path, factory);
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
        if (ctx->method & (GST_RTSP_DESCRIBE | GST_RTSP_SETUP | GST_RTSP_PLAY)) {
            MountRequestedFile(self, ctx);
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
    delete self->root;
    self->root = nullptr;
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
    self->root = new std::string(mediaRoot);
    self->mounts = static_cast<GstRTSPMountPoints*>(g_object_ref(mounts));
    auto* auth = reinterpret_cast<GstRTSPAuth*>(self);
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    gst_rtsp_auth_set_realm(auth, "Quorvex");
    return auth;
}

} // namespace qvlive
