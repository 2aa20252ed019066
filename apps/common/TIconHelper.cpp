#include "common/TIconHelper.h"

#include <QApplication>
#include <QFile>

// The bundled pictures live in this static library: their resource is registered explicitly, since no
// static initialiser of an unreferenced object file would run.
static void RegisterBundledIcons() {
    Q_INIT_RESOURCE(qvapp_icons);
}

namespace quorvex::app {

QString TIconHelper::BundledPath(const char* themeName) {
    static const bool registered = (RegisterBundledIcons(), true);
    (void)registered;
    const QString path =
        QStringLiteral(":/quorvex/icons/") + QString::fromLatin1(themeName) + QStringLiteral(".png");
    return QFile::exists(path) ? path : QString();
}

QIcon TIconHelper::Icon(const char* themeName, QStyle::StandardPixmap fallback) {
    const QString name = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    const QString bundled = BundledPath(themeName);
    if (!bundled.isEmpty()) {
        return QIcon(bundled);
    }
    return QApplication::style()->standardIcon(fallback);
}

} // namespace quorvex::app
