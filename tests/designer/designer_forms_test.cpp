// The form classes through the plug-in as QUiLoader and uic-made code use them: every class offered in the
// group "Quorvex" in order, built from a .ui with its properties reaching the components, non-visual ones
// hidden, the view bound to the player it names, and the profile list's text surviving a round trip.
#include "DesignerTestSupport.h"

#include "convert/TAVConverter.h"
#include "convert/TAVCustomAudioProfile.h"
#include "convert/TAVDvdProfile.h"
#include "convert/TAVProfileList.h"
#include "forms/TAVConverter.h"
#include "forms/TAVLiveServer.h"
#include "forms/TAVPlayer.h"
#include "forms/TAVPreview.h"
#include "forms/TAVProfileList.h"
#include "forms/TAVRtspServer.h"
#include "forms/TAVSDLView.h"
#include "live/TAVLiveServer.h"
#include "live/TAVRtspServer.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"
#include "ui_AllComponents.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QUiLoader>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>

#include <memory>
#include <string>
#include <vector>

namespace {

// The plug-in must list exactly these names, in this order, and QUiLoader must be able to create
// each of them by name.
const QStringList Classes = {"TAVProfileList", "TAVConverter",  "TAVPreview", "TAVPlayer",
                             "TAVRtspServer",  "TAVLiveServer", "TAVSDLView"};

// Each test owns FApp from before its body runs until after it ends, so every widget a test
// creates exists only while FApp does.
class DesignerForms : public ::testing::Test {
protected:
    designertest::OffscreenApp FApp;
};

// Returns null when the .ui file cannot be opened, and also when QUiLoader::load fails, in which
// case the caller prints loader.errorString(). load is given no parent, so the unique_ptr owns the
// whole form tree.
std::unique_ptr<QWidget> LoadForm(QUiLoader& loader) {
    QFile file(QStringLiteral(QV_SOURCE_DIR "/tests/designer/AllComponents.ui"));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return std::unique_ptr<QWidget>(loader.load(&file));
}

// What a form made from AllComponents.ui must hold, whichever way it was made.
void ExpectAllComponents(QWidget& form) {
    // findChild matches both the class and the object name and searches all descendants. A name or
    // class that the loader got wrong yields null, and the single assertion below catches it.
    auto* list = form.findChild<TAVProfileList*>("avProfileList");
    auto* converter = form.findChild<TAVConverter*>("avConverter");
    auto* preview = form.findChild<TAVPreview*>("avPreview");
    auto* player = form.findChild<TAVPlayer*>("avPlayer");
    auto* rtsp = form.findChild<TAVRtspServer*>("avRtspServer");
    auto* live = form.findChild<TAVLiveServer*>("avLiveServer");
    auto* view = form.findChild<TAVSDLView*>("avSDLView");
    ASSERT_TRUE(list && converter && preview && player && rtsp && live && view);

    // isHidden is checked after the form is shown, so true means the component stayed hidden on
    // its own. Here only the preview and the SDL view are expected to be visible.
    form.show();
    const std::vector<std::pair<QWidget*, bool>> hidden = {
        {list, true}, {converter, true}, {preview, false}, {player, true},
        {rtsp, true}, {live, true},      {view, false}};
    for (const auto& [widget, expected] : hidden) {
        EXPECT_EQ(widget->isHidden(), expected) << widget->objectName().toStdString();
    }

    // Profiles are checked by index because the list keeps the order of the .ui. dynamic_cast
    // confirms that profile 0 was built as a DVD profile and profile 1 as a custom audio profile.
    quorvex::TAVProfileList* profiles = list->List();
    ASSERT_EQ(profiles->ProfileCount(), 2);
    auto* dvd = dynamic_cast<quorvex::TAVDvdProfile*>(profiles->GetProfile(0));
    auto* voice = dynamic_cast<quorvex::TAVCustomAudioProfile*>(profiles->GetProfile(1));
    ASSERT_TRUE(dvd && voice);
    EXPECT_EQ(dvd->Name(), "DiscProfile");
    EXPECT_EQ(dvd->Category(), "Video");
    EXPECT_EQ(voice->Name(), "Voice");
    EXPECT_EQ(voice->SampleRate(), 22050);
    EXPECT_EQ(voice->Format(), quorvex::F_MP4);
    EXPECT_EQ(list->Categories(), QStringList({"Video", "Audio"}));

    EXPECT_EQ(converter->Converter()->InputFiles().Count(), 1);
    EXPECT_EQ(converter->Converter()->LogLevel(), quorvex::llInfo);
    EXPECT_EQ(preview->InputFile(), "missing-file.mp4");
    EXPECT_FALSE(preview->Active());
    EXPECT_DOUBLE_EQ(player->Player()->Volume(), 0.25);
    EXPECT_DOUBLE_EQ(player->Player()->PlaybackRate(), 4.0)
        << "a rate beyond the range is brought to its end";
    EXPECT_TRUE(player->Player()->Loop);
    EXPECT_EQ(rtsp->Server()->Port(), 8654);
    EXPECT_EQ(rtsp->Server()->MediaPath(), "/srv/media");
    // Whichever loader builds the form at run time, the RTSP server must not report that it is
    // being designed.
    EXPECT_FALSE(rtsp->Server()->IsDesigning());
    EXPECT_EQ(live->Server()->StreamName(), "stage");
    EXPECT_FALSE(live->Server()->AudioStream());
    ASSERT_NE(view->View(), nullptr);
    // The view must be bound to the same player object that the form's player component holds, not
    // to a copy or to null.
    EXPECT_EQ(view->View()->Player(), player->Player());
}

TEST_F(DesignerForms, PluginOffersTheSevenClassesInOrderInTheirGroup) {
    // Exactly one .so is allowed, so the plug-in that QPluginLoader opens is unambiguous.
    QDir dir(QStringLiteral(QV_DESIGNER_PLUGIN_DIR));
    const QStringList files = dir.entryList({"*.so"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << "one plug-in in " << dir.path().toStdString();
    QPluginLoader plugin(dir.filePath(files.first()));
    // qobject_cast gives null when loading failed or when the instance lacks the collection
    // interface; errorString then tells which.
    auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(plugin.instance());
    ASSERT_NE(collection, nullptr) << plugin.errorString().toStdString();
    QStringList names;
    for (QDesignerCustomWidgetInterface* w : collection->customWidgets()) {
        names << w->name();
        EXPECT_EQ(w->group(), "Quorvex");
        // includeFile is resolved against the source tree's designer folder, so a header that was
        // renamed or moved fails here.
        EXPECT_TRUE(QFile::exists(QStringLiteral(QV_SOURCE_DIR "/designer/") + w->includeFile()))
            << w->includeFile().toStdString();
        // Each entry's domXml must name its own class, which ties the XML Designer drops onto a
        // form to the entry that offers it.
        EXPECT_TRUE(w->domXml().contains("class=\"" + w->name() + "\""));
    }
    EXPECT_EQ(names, Classes);

    QUiLoader loader;
    // Clearing the default paths first means the loader sees only this build's plug-in and never
    // an installed one.
    loader.clearPluginPaths();
    loader.addPluginPath(dir.path());
    for (const QString& name : Classes) {
        EXPECT_TRUE(loader.availableWidgets().contains(name)) << name.toStdString();
        std::unique_ptr<QWidget> made(loader.createWidget(name));
        ASSERT_NE(made, nullptr) << name.toStdString();
        // The exact class name is checked, so a widget of some other class does not pass.
        EXPECT_EQ(made->metaObject()->className(), name);
    }
}

TEST_F(DesignerForms, UiLoaderBuildsTheFormWithItsProperties) {
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(QV_DESIGNER_PLUGIN_DIR));
    std::unique_ptr<QWidget> form = LoadForm(loader);
    ASSERT_NE(form, nullptr) << loader.errorString().toStdString();
    ExpectAllComponents(*form);
}

// Ui::AllComponents is the uic output for the same AllComponents.ui, so both ways of building the
// form must satisfy one set of expectations.
TEST_F(DesignerForms, UicCodeBuildsTheFormWithItsProperties) {
    QWidget form;
    Ui::AllComponents ui;
    ui.setupUi(&form);
    ExpectAllComponents(form);
}

// setPlayer looks up a player by object name among the form's widgets. An unknown name unbinds the
// view, and deleting the bound player must also unbind it.
TEST_F(DesignerForms, ViewFollowsThePlayerNameAndForgetsADestroyedPlayer) {
    QWidget form;
    auto* first = new TAVPlayer(&form);
    first->setObjectName("first");
    auto* second = new TAVPlayer(&form);
    second->setObjectName("second");
    auto* view = new TAVSDLView(&form);
    view->setPlayer("second");
    EXPECT_EQ(view->View()->Player(), second->Player());
    view->setPlayer("first");
    EXPECT_EQ(view->View()->Player(), first->Player());
    view->setPlayer("nobody");
    EXPECT_EQ(view->View()->Player(), nullptr);
    view->setPlayer("first");
    // The view is bound to "first" again just before that player is deleted, so the check below
    // shows that the view drops the pointer rather than keeping a dangling one.
    delete first;
    EXPECT_EQ(view->View()->Player(), nullptr);
}

// Profiles() is text that setProfiles on another list must turn back into equal text, with the
// same classes and fields in the same order.
TEST_F(DesignerForms, ProfileTextRoundTripsAndSkipsWhatItCannotRead) {
    TAVProfileList source;
    source.setCategories({"Video"});
    quorvex::TAVProfile* dvd = source.AddProfile("TAVDvdProfile");
    dvd->SetCategory("Video");
    dvd->SetDescription("Living room, 16:9");
    auto* custom = dynamic_cast<quorvex::TAVCustomAudioProfile*>(source.AddProfile("TAVCustomAudioProfile"));
    ASSERT_NE(custom, nullptr);
    custom->SetAudioBitrate(96.5);
    custom->Options().Add("b:a=96k");
    // A new profile's name is its class name without the leading T, plus a counter: TAVDvdProfile
    // becomes AVDvdProfile1.
    EXPECT_EQ(dvd->Name(), "AVDvdProfile1");

    TAVProfileList copy;
    copy.setProfiles(source.Profiles());
    EXPECT_EQ(copy.Profiles(), source.Profiles());
    ASSERT_EQ(copy.List()->ProfileCount(), 2);
    EXPECT_EQ(copy.List()->GetProfile(0)->Description(), "Living room, 16:9");
    EXPECT_EQ(copy.List()->GetProfile(1)->ClassName(), "TAVCustomAudioProfile");

    struct Case {
        const char* text;
        std::vector<std::string> names; // the profiles that result, in order
    };
    // Traced through the cases: unknown classes and classes not allowed in forms are skipped. With
    // Same, Same, no name and "9 lives", the taken, empty and invalid names get AVDvProfile1, 2
    // and 3 in turn. Indices 0 then 2 stop after index 0.
    const std::vector<Case> cases = {
        {"", {}},
        {"not an ini text at all\n\x01\x02", {}},
        {"[Profile]\nClass0=TNoSuchProfile\nName0=A\nClass1=TAVVcdProfile\nName1=B\n", {"B"}},
        // Not registered for forms, and not a profile at all.
        {"[Profile]\nClass0=TAVX264Profile\nName0=A\nClass1=TAVProfileList\nName1=B\n", {}},
        // Taken, empty and invalid names get fresh ones.
        {"[Profile]\nClass0=TAVDvProfile\nName0=Same\nClass1=TAVDvProfile\nName1=Same\nClass2=TAVDvProfile\n"
         "Class3=TAVDvProfile\nName3=9 lives\n",
         {"Same", "AVDvProfile1", "AVDvProfile2", "AVDvProfile3"}},
        // A gap ends the list.
        {"[Profile]\nClass0=TAVDvProfile\nName0=A\nClass2=TAVDvProfile\nName2=C\n", {"A"}},
    };
    for (const Case& c : cases) {
        TAVProfileList list;
        // fromLatin1 passes the control bytes of the second case through unchanged, so the reader
        // has to reject them itself.
        list.setProfiles(QString::fromLatin1(c.text));
        std::vector<std::string> names;
        for (int i = 0; i < list.List()->ProfileCount(); ++i) {
            names.push_back(list.List()->GetProfile(i)->Name());
        }
        EXPECT_EQ(names, c.names) << c.text;
    }
}

} // namespace
