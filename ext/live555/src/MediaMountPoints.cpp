/*
 * Registers a GstRTSPMountPoints subclass whose only change is make_path: each request path with a
 * canonical form is percent-decoded before the server looks up a mount, so differently escaped
 * spellings of one name reach one factory. The parent's make_path still handles a URL without an
 * abspath or whose path has no canonical form.
 */
#include "MediaMountPoints.h"

#include "MediaPath.h"

namespace qvlive {

namespace {

struct QvMediaMountPoints {
    GstRTSPMountPoints parent;
};

struct QvMediaMountPointsClass {
    GstRTSPMountPointsClass parent;
};

GstRTSPMountPointsClass* parentClass = nullptr;

// Example: an abspath of "/cl%69p.mp4" yields "/clip.mp4"; the returned copy is the caller's to
// g_free.
gchar* MakePath(GstRTSPMountPoints* mounts, const GstRTSPUrl* url) {
    if (url && url->abspath) {
        if (auto canonical = CanonicalUrlPath(url->abspath)) {
            return g_strdup(canonical->c_str());
        }
    }
    // A path without a canonical form names nothing that is mounted on demand.
    return parentClass->make_path(mounts, url);
}

void ClassInit(gpointer klass, gpointer) {
    parentClass = static_cast<GstRTSPMountPointsClass*>(g_type_class_peek_parent(klass));
    static_cast<GstRTSPMountPointsClass*>(klass)->make_path = MakePath;
}

GType MediaMountPointsType() {
    static gsize type = 0;
    // g_once_init_enter lets exactly one thread register the type while any others wait and then
    // read the stored value.
    if (g_once_init_enter(&type)) {
        GType t = g_type_register_static_simple(GST_TYPE_RTSP_MOUNT_POINTS, "QvMediaMountPoints",
                                                sizeof(QvMediaMountPointsClass), ClassInit,
                                                sizeof(QvMediaMountPoints), nullptr, GTypeFlags(0));
        g_once_init_leave(&type, t);
    }
    return static_cast<GType>(type);
}

} // namespace

GstRTSPMountPoints* NewMediaMountPoints() {
    return static_cast<GstRTSPMountPoints*>(g_object_new(MediaMountPointsType(), nullptr));
}

} // namespace qvlive
