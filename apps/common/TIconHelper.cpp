#include "common/TIconHelper.h"

#include <QApplication>

namespace quorvex::app {

QIcon TIconHelper::Icon(const char* themeName, QStyle::StandardPixmap fallback) {
    const QString name = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return QApplication::style()->standardIcon(fallback);
}

} // namespace quorvex::app
