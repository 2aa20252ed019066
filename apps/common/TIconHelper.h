// Icons by their freedesktop theme name, with fallbacks for sessions without an icon theme (offscreen and
// bare X sessions have none): the picture the applications bundle under that name where there is one,
// else one of the style's standard pictures, which always exists.
#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>

namespace quorvex::app {

class TIconHelper {
public:
    static QIcon Icon(const char* themeName, QStyle::StandardPixmap fallback);
    // The resource path of the picture bundled under themeName, empty when none is bundled.
    static QString BundledPath(const char* themeName);
};

} // namespace quorvex::app
