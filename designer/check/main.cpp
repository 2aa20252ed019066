// Checks a built Designer plug-in the way a form-loading program uses it:
//   designer-check PLUGIN_FOLDER FORM.ui
// The folder must hold one plug-in offering the seven classes in order in the group "Quorvex"; QUiLoader
// must make each of them and build FORM.ui, whose non-visual components stay hidden when it is shown.
// Prints "plug-in check passed" and exits 0, or names the first fault and exits 1.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QUiLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

int Fail(const QString& what) {
    std::fprintf(stderr, "plug-in check failed: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: designer-check PLUGIN_FOLDER FORM.ui\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QStringList files = dir.entryList({QStringLiteral("*.so")}, QDir::Files);
    if (files.size() != 1) {
        return Fail(QStringLiteral("%1 plug-ins in %2").arg(files.size()).arg(dir.path()));
    }
    QPluginLoader plugin(dir.absoluteFilePath(files.first()));
    auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(plugin.instance());
    if (!collection) {
        return Fail(plugin.errorString());
    }
    const QStringList expected = {QStringLiteral("TAVProfileList"), QStringLiteral("TAVConverter"),
                                  QStringLiteral("TAVPreview"),     QStringLiteral("TAVPlayer"),
                                  QStringLiteral("TAVRtspServer"),  QStringLiteral("TAVLiveServer"),
                                  QStringLiteral("TAVSDLView")};
    QStringList names;
    for (QDesignerCustomWidgetInterface* w : collection->customWidgets()) {
        if (w->group() != QStringLiteral("Quorvex")) {
            return Fail(w->name() + QStringLiteral(" is in the group ") + w->group());
        }
        names << w->name();
    }
    if (names != expected) {
        return Fail(QStringLiteral("the classes are ") + names.join(QLatin1Char(' ')));
    }

    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(dir.absolutePath());
    for (const QString& name : expected) {
        std::unique_ptr<QWidget> made(loader.createWidget(name));
        if (!made || made->metaObject()->className() != name) {
            return Fail(QStringLiteral("QUiLoader does not make ") + name);
        }
    }
    QFile form(QString::fromLocal8Bit(argv[2]));
    if (!form.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("cannot read ") + form.fileName());
    }
    std::unique_ptr<QWidget> window(loader.load(&form));
    if (!window) {
        return Fail(loader.errorString());
    }
    window->show();
    int hidden = 0;
    for (const QString& name : expected) {
        const auto widgets = window->findChildren<QWidget*>();
        for (const QWidget* w : widgets) {
            if (w->metaObject()->className() == name) {
                hidden += w->isHidden() ? 1 : 0;
            }
        }
    }
    if (hidden != 5) {
        return Fail(QStringLiteral("%1 components hidden instead of the 5 non-visual ones").arg(hidden));
    }
    std::printf("plug-in check passed: %s\n", qPrintable(files.first()));
    return 0;
}
