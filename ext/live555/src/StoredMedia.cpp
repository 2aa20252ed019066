#include "StoredMedia.h"

namespace qvlive {

namespace {

struct QvStoredMedia {
    GstRTSPMedia parent;
    // The time limit of the preparation while it runs (a reference), else null; swapped atomically.
    GSource* limit;
};

// How long a file may take to be ready for streaming (a damaged or odd file can keep the pipeline from ever
// becoming ready, and GStreamer would wait 20 s); a normal file takes a fraction of a second.
constexpr guint kPrepareLimitMs = 8000;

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

void CancelLimit(QvStoredMedia* self) {
    auto* source = static_cast<GSource*>(g_atomic_pointer_exchange(&self->limit, nullptr));
    if (source) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

// The preparation did not end in time: an error on the media's pipeline ends it, and the waiting request
// gets its answer. Runs on the media's own thread.
gboolean PrepareTookTooLong(gpointer data) {
    auto* self = static_cast<QvStoredMedia*>(data);
    auto* source = static_cast<GSource*>(g_atomic_pointer_exchange(&self->limit, nullptr));
    if (!source) {
        return G_SOURCE_REMOVE;
    }
    g_source_unref(source);
    g_printerr("live555: a requested file was not ready for streaming within %u s\n", kPrepareLimitMs / 1000);
    GstElement* element = gst_rtsp_media_get_element(&self->parent);
    if (element) {
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                            "the file was not ready for streaming in time");
        gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, nullptr));
        g_error_free(error);
        gst_object_unref(element);
    }
    return G_SOURCE_REMOVE;
}

gboolean Prepare(GstRTSPMedia* media, GstRTSPThread* thread) {
    auto* self = reinterpret_cast<QvStoredMedia*>(media);
    GMainContext* context = thread ? thread->context : nullptr;
    if (!parentClass->prepare(media, thread)) {
        return FALSE;
    }
    // The source holds the media: it goes when the preparation ends (prepared, unprepared or finalized)
    // or when it fires.
    GSource* source = g_timeout_source_new(kPrepareLimitMs);
    g_source_set_callback(source, PrepareTookTooLong, g_object_ref(media), g_object_unref);
    g_source_ref(source);
    CancelLimit(self);
    g_atomic_pointer_set(&self->limit, source);
    g_source_attach(source, context);
    g_source_unref(source);
    return TRUE;
}

void Prepared(GstRTSPMedia* media) {
    CancelLimit(reinterpret_cast<QvStoredMedia*>(media));
    if (parentClass->prepared) {
        parentClass->prepared(media);
    }
}

gboolean Unprepare(GstRTSPMedia* media) {
    CancelLimit(reinterpret_cast<QvStoredMedia*>(media));
    return parentClass->unprepare(media);
}

void ClassInit(gpointer klass, gpointer) {
    parentClass = static_cast<GstRTSPMediaClass*>(g_type_class_peek_parent(klass));
    auto* media = reinterpret_cast<GstRTSPMediaClass*>(klass);
    media->setup_sdp = SetupSdp;
    media->prepare = Prepare;
    media->prepared = Prepared;
    media->unprepare = Unprepare;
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
