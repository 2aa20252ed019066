#include "plugin/TVelmoraPlugin.h"

#include "forms/TAVConverter.h"
#include "forms/TAVLiveServer.h"
#include "forms/TAVPlayer.h"
#include "forms/TAVPreview.h"
#include "forms/TAVProfileList.h"
#include "forms/TAVRtspServer.h"
#include "forms/TAVSDLView.h"
#include "plugin/TProfileListTaskMenuFactory.h"
#include "plugin/TWidgetPlugin.h"

#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionManager>

namespace {

template <class T> TWidgetPlugin::TFactory Make() {
    return [](QWidget* parent) -> QWidget* { return new T(parent); };
}

} // namespace

TVelmoraPlugin::TVelmoraPlugin(QObject* parent) : QObject(parent) {
    const auto registerTaskMenu = [](QDesignerFormEditorInterface* core) {
        QExtensionManager* manager = core->extensionManager();
        manager->registerExtensions(new TProfileListTaskMenuFactory(manager),
                                    Q_TYPEID(QDesignerTaskMenuExtension));
    };
    FWidgets = {
        new TWidgetPlugin(QStringLiteral("TAVProfileList"), QStringLiteral("A list of conversion profiles"),
                          Make<TAVProfileList>(), registerTaskMenu, this),
        new TWidgetPlugin(QStringLiteral("TAVConverter"), QStringLiteral("Converts media files"),
                          Make<TAVConverter>(), nullptr, this),
        new TWidgetPlugin(QStringLiteral("TAVPreview"), QStringLiteral("Shows single frames of a video"),
                          Make<TAVPreview>(), nullptr, this),
        new TWidgetPlugin(QStringLiteral("TAVPlayer"), QStringLiteral("Plays media files and streams"),
                          Make<TAVPlayer>(), nullptr, this),
        new TWidgetPlugin(QStringLiteral("TAVRtspServer"), QStringLiteral("Serves stored media over RTSP"),
                          Make<TAVRtspServer>(), nullptr, this),
        new TWidgetPlugin(QStringLiteral("TAVLiveServer"), QStringLiteral("Serves a live stream over RTSP"),
                          Make<TAVLiveServer>(), nullptr, this),
        new TWidgetPlugin(QStringLiteral("TAVSDLView"), QStringLiteral("Shows the pictures of a player"),
                          Make<TAVSDLView>(), nullptr, this),
    };
}
