/*
 * Serves one stored file per factory by subclassing GStreamer's URI media factory, whose
 * create_element is replaced by CreateElement. For each new media, CreateElement reopens the file
 * through OpenMediaFile and refuses MPEG program streams. It then lets the parent build the
 * pipeline and points the parent's "uribin" at /proc/self/fd/N, so the checked descriptor is what
 * gets read. Signal handlers on that bin stop autoplugging at framed AC-3 and ADTS AAC, then
 * payload those pads and ghost them onto "dynpay0". The StoredFile each factory owns is set at
 * construction and freed in Finalize.
 */
#include "StoredMediaFactory.h"

#include "MediaPath.h"
#include "NalFramingGuard.h"
#include "StoredMedia.h"

#include <gst/base/gsttypefindhelper.h>
#include <unistd.h>

#include <vector>

#include <cstring>

namespace qvlive {

namespace {

// What a factory serves; set once when it is made.
struct StoredFile {
    std::string root;
    std::string canonicalPath;
};

struct QvStoredFactory {
    GstRTSPMediaFactoryURI parent;
    // Set by NewStoredMediaFactory right after g_object_new and freed in Finalize; CreateElement
    // dereferences it without a check.
    StoredFile* file; // owned
};

struct QvStoredFactoryClass {
    GstRTSPMediaFactoryURIClass parent;
};

// Set in ClassInit; CreateElement and Finalize chain to the parent through it.
GstRTSPMediaFactoryClass* parentClass = nullptr;

// Payload types of the streams added here, clear of the file factory's own (96 upwards, one per stream).
constexpr int kFirstPayloadType = 112;

enum class Passthrough { None, Ac3, AdtsAac };

// Framed AC-3 and framed ADTS AAC: what the file factory would decode.
Passthrough KindOf(GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) {
        return Passthrough::None;
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gboolean framed = FALSE;
    gboolean parsed = FALSE;
    gst_structure_get_boolean(s, "framed", &framed);
    gst_structure_get_boolean(s, "parsed", &parsed);
    // Unframed AC-3 or AAC gives None here, so autoplugging goes on with it.
    if (!framed && !parsed) {
        return Passthrough::None;
    }
    if (gst_structure_has_name(s, "audio/x-ac3") || gst_structure_has_name(s, "audio/ac3")) {
        return Passthrough::Ac3;
    }
    int version = 0;
    const char* format = gst_structure_get_string(s, "stream-format");
    // For example, audio/mpeg with mpegversion=4, stream-format=adts and framed=true gives
    // AdtsAac, while mpegversion=1 gives None.
    if (gst_structure_has_name(s, "audio/mpeg") && gst_structure_get_int(s, "mpegversion", &version) &&
        (version == 2 || version == 4) && format && std::strcmp(format, "adts") == 0) {
        return Passthrough::AdtsAac;
    }
    return Passthrough::None;
}

// Runs after the file factory's own handler, only when that one lets autoplugging go on.
gboolean OnAutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer) {
    // Returning FALSE stops autoplugging at these caps, so the pad comes out still encoded and
    // OnPadAdded takes it.
    return KindOf(caps) == Passthrough::None ? TRUE : FALSE;
}

GstElement* Make(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) {
        g_printerr("live555: the GStreamer element %s is missing\n", factory);
    }
    return element;
}

// Runs after the file factory's handler, which leaves these pads unlinked; payloads them and exposes the
// payloader's output on the payloading bin, as that factory does for the streams it handles.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* bin = static_cast<GstElement*>(data);
    if (gst_pad_is_linked(pad)) {
        return;
    }
    // A new pad may have no negotiated caps yet, so the caps it can produce are queried instead.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const Passthrough kind = KindOf(caps);
    if (caps) {
        gst_caps_unref(caps);
    }
    if (kind == Passthrough::None) {
        return;
    }
    GstElement* chain[3] = {};
    int n = 0;
    if (kind == Passthrough::Ac3) {
        chain[n++] = Make("rtpac3pay");
    } else {
        chain[n++] = Make("aacparse");
        chain[n++] = Make("capsfilter");
        chain[n++] = Make("rtpmp4gpay");
        // The capsfilter makes aacparse output raw AAC instead of ADTS for rtpmp4gpay.
        if (chain[1]) {
            GstCaps* raw = gst_caps_from_string("audio/mpeg,stream-format=raw");
            g_object_set(chain[1], "caps", raw, nullptr);
            gst_caps_unref(raw);
        }
    }
    // If any element is missing, every element made is released and the pad stays unlinked.
    for (int i = 0; i < n; ++i) {
        if (!chain[i]) {
            for (int j = 0; j < n; ++j) {
                if (chain[j]) {
                    gst_object_unref(chain[j]);
                }
            }
            return;
        }
    }
    GstElement* pay = chain[n - 1];
    // The payload type counts the bin's source pads. For example, with two pads already exposed it
    // is 114, and each ghost pad added below raises the next one.
    g_object_set(pay, "pt", kFirstPayloadType + static_cast<int>(GST_ELEMENT(bin)->numsrcpads), nullptr);
    for (int i = 0; i < n; ++i) {
        gst_bin_add(GST_BIN(bin), chain[i]);
    }
    for (int i = 0; i + 1 < n; ++i) {
        gst_element_link(chain[i], chain[i + 1]);
    }
    // Elements are synced from the payloader back to the first, so none receives data before the
    // element after it is running.
    for (int i = n - 1; i >= 0; --i) {
        gst_element_sync_state_with_parent(chain[i]);
    }
    GstPad* sink = gst_element_get_static_pad(chain[0], "sink");
    const GstPadLinkReturn linked = gst_pad_link(pad, sink);
    gst_object_unref(sink);
    // On failure no ghost pad is added, so the stream is not exposed.
    if (linked != GST_PAD_LINK_OK) {
        g_printerr("live555: a stream of a requested file could not be payloaded\n");
        return;
    }
    GstPad* src = gst_element_get_static_pad(pay, "src");
    gchar* name = gst_pad_get_name(pad);
    GstPad* ghost = gst_ghost_pad_new(name, src);
    g_free(name);
    gst_object_unref(src);
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin, ghost);
}

// Every payloader the file factory adds is guarded against damaged framing.
void OnPayloaderAdded(GstBin*, GstElement* element, gpointer) {
    // This also covers the chains OnPadAdded adds, since the handler is connected before any pad
    // appears.
    GuardNalFraming(element);
}

void CloseFile(gpointer data) {
    // Runs when the media's top element is finalized and closes the descriptor stored on it.
    close(*static_cast<int*>(data));
    delete static_cast<int*>(data);
}

GstElement* CreateElement(GstRTSPMediaFactory* factory, const GstRTSPUrl* url) {
    const StoredFile& stored = *reinterpret_cast<QvStoredFactory*>(factory)->file;
    // Checked anew for every media, so a name that now leads elsewhere gives no media.
    const int fd = OpenMediaFile(stored.root, stored.canonicalPath);
    if (fd < 0) {
        g_printerr("live555: a requested file is no longer a file inside the media folder\n");
        return nullptr;
    }
    if (IsRefusedKind(fd)) {
        close(fd);
        return nullptr;
    }
    // The parent builds its pipeline from the URI set in NewStoredMediaFactory; each failure path
    // closes fd.
    GstElement* top = parentClass->create_element(factory, url);
    if (!top) {
        close(fd);
        return nullptr;
    }
    // The media reads the file that was opened and checked, through its descriptor, which lives as long
    // as the media's element.
    g_object_set_data_full(G_OBJECT(top), "qv-stored-file", new int(fd), CloseFile);
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    gchar* uri = gst_filename_to_uri(opened.c_str(), nullptr);
    GstElement* payloading = gst_bin_get_by_name(GST_BIN(top), "dynpay0");
    GstElement* decoding = payloading ? gst_bin_get_by_name(GST_BIN(payloading), "uribin") : nullptr;
    if (!decoding || !uri) {
        g_free(uri);
        if (decoding) {
            gst_object_unref(decoding);
        }
        if (payloading) {
            gst_object_unref(payloading);
        }
        // Sinking and dropping top destroys it, and its qv-stored-file data closes fd.
        gst_object_unref(gst_object_ref_sink(top));
        return nullptr;
    }
    g_object_set(decoding, "uri", uri, nullptr);
    g_free(uri);
    g_signal_connect(decoding, "autoplug-continue", G_CALLBACK(OnAutoplugContinue), nullptr);
    g_signal_connect(decoding, "pad-added", G_CALLBACK(OnPadAdded), payloading);
    g_signal_connect(payloading, "element-added", G_CALLBACK(OnPayloaderAdded), nullptr);
    // gst_bin_get_by_name returned references; the bins stay owned by top.
    gst_object_unref(decoding);
    gst_object_unref(payloading);
    return top;
}

void Finalize(GObject* object) {
    auto* self = reinterpret_cast<QvStoredFactory*>(object);
    delete self->file;
    self->file = nullptr;
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void ClassInit(gpointer klass, gpointer) {
    parentClass = static_cast<GstRTSPMediaFactoryClass*>(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    reinterpret_cast<GstRTSPMediaFactoryClass*>(klass)->create_element = CreateElement;
}

GType StoredFactoryType() {
    // g_once_init_enter makes the type register a single time even when callers race.
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        GType t = g_type_register_static_simple(GST_TYPE_RTSP_MEDIA_FACTORY_URI, "QvStoredMediaFactory",
                                                sizeof(QvStoredFactoryClass), ClassInit,
                                                sizeof(QvStoredFactory), nullptr, GTypeFlags(0));
        g_once_init_leave(&type, t);
    }
    return static_cast<GType>(type);
}

// What type finding looks at.
constexpr std::size_t kTypeFindBytes = std::size_t{64} * 1024;

} // namespace

bool IsRefusedKind(int fd) {
    // pread reads up to 64 KiB from offset 0 without moving the descriptor's offset.
    std::vector<guint8> head(kTypeFindBytes);
    const ssize_t n = pread(fd, head.data(), head.size(), 0);
    // An empty or unreadable file is not refused; making the media goes on.
    if (n <= 0) {
        return false;
    }
    GstCaps* caps = gst_type_find_helper_for_data(nullptr, head.data(), static_cast<gsize>(n), nullptr);
    if (!caps) {
        return false;
    }
    bool refused = false;
    if (gst_caps_get_size(caps) > 0) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gboolean system = FALSE;
        // For example, video/mpeg with systemstream=true is refused, while an elementary stream
        // (systemstream=false) and video/mpegts are not.
        refused = gst_structure_has_name(s, "video/mpeg") &&
                  gst_structure_get_boolean(s, "systemstream", &system) && system;
    }
    gst_caps_unref(caps);
    return refused;
}

GstRTSPMediaFactory* NewStoredMediaFactory(const std::string& root, const std::string& canonicalPath,
                                           const std::string& file) {
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    if (!uri) {
        return nullptr;
    }
    auto* self = static_cast<QvStoredFactory*>(g_object_new(StoredFactoryType(), nullptr));
    // Must be set before the factory is used, since CreateElement reads it.
    self->file = new StoredFile{root, canonicalPath};
    auto* factory = reinterpret_cast<GstRTSPMediaFactoryURI*>(self);
    gst_rtsp_media_factory_uri_set_uri(factory, uri);
    g_free(uri);
    auto* base = GST_RTSP_MEDIA_FACTORY(factory);
    // Unshared, so each media is made separately and each one reopens and rechecks the file.
    gst_rtsp_media_factory_set_shared(base, FALSE);
    gst_rtsp_media_factory_set_media_gtype(base, StoredMediaType());
    return base;
}

} // namespace qvlive
