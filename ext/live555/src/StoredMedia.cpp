#include "StoredMedia.h"

namespace qvlive {

namespace {

struct QvStoredMedia {
    GstRTSPMedia parent;
};

struct QvStoredMediaClass {
    GstRTSPMediaClass parent;
};

GstRTSPMediaClass* parentClass = nullptr;

gboolean SetupSdp(GstRTSPMedia* media, GstSDPMessage* sdp, GstSDPInfo* info) {
    if (gst_rtsp_media_n_streams(media) == 0) {
        g_printerr("live555: a requested file has no stream that can be sent\n");
        return FALSE;
    }
    return parentClass->setup_sdp(media, sdp, info);
}

void ClassInit(gpointer klass, gpointer) {
    parentClass = static_cast<GstRTSPMediaClass*>(g_type_class_peek_parent(klass));
    reinterpret_cast<GstRTSPMediaClass*>(klass)->setup_sdp = SetupSdp;
}

} // namespace

GType StoredMediaType() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        GType t =
            g_type_register_static_simple(GST_TYPE_RTSP_MEDIA, "QvStoredMedia", sizeof(QvStoredMediaClass),
                                          ClassInit, sizeof(QvStoredMedia), nullptr, GTypeFlags(0));
        g_once_init_leave(&type, t);
    }
    return static_cast<GType>(type);
}

} // namespace qvlive
