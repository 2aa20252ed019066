/* Exports every name the loader binds from the utility library; only the version query does anything,
   and it reports a major version the component library was not built for. */
#define QV_ENTRY(name)                                                                                       \
    void name(void) {}
#define avutil_version avutil_version_not_this_one
#include "binding/entries/avutil.inc"
#undef avutil_version
unsigned avutil_version(void) {
    return (unsigned)(QV_FAKE_MAJOR) << 16;
}
