// Icons by their freedesktop theme name, with a fallback that always exists (offscreen and bare X sessions
// have no icon theme): one of the style's standard pictures.
#pragma once

#include <QIcon>
#include <QStyle>

namespace quorvex::app {

class TIconHelper {
public:
    static QIcon Icon(const char* themeName, QStyle::StandardPixmap fallback);
};

} // namespace quorvex::app
