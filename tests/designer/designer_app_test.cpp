// Qt Designer itself, offscreen, with the plug-in and a test-only reporting plug-in
// (reporter/TDesignerReporter.cpp) that places a profile list, uses its editor and writes what it saw.
// QT_PLUGIN_PATH is the build folder (its designer/ holds the plug-in) and the reporter's folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

TEST(DesignerApp, ProfileListEditorWorksInsideDesigner) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString reportPath = home.filePath("report.txt");
    QProcess designer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // QV_DESIGNER_PLUGIN_PATHS runs the same check on another build's plug-in (scripts/second-build.sh).
    env.insert("QT_PLUGIN_PATH", qEnvironmentVariable("QV_DESIGNER_PLUGIN_PATHS", QV_PLUGIN_PATHS));
    env.insert("HOME", home.path()); // fresh Designer settings
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("QV_DESIGNER_REPORT", reportPath);
    designer.setProcessEnvironment(env);
    designer.setProcessChannelMode(QProcess::MergedChannels);
    designer.start(QV_DESIGNER_BIN, {});
    ASSERT_TRUE(designer.waitForStarted(10000));
    if (!designer.waitForFinished(90000)) {
        designer.kill();
        designer.waitForFinished(5000);
        FAIL() << "Designer did not finish: " << designer.readAll().toStdString();
    }
    QFile file(reportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << designer.readAll().toStdString();
    QMap<QString, QString> report;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) {
            report.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
    }
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"group", "TAVProfileList TAVConverter TAVPreview TAVPlayer TAVRtspServer TAVLiveServer TAVSDLView"},
        {"list", "TAVProfileList"},
        {"verbs", "Profile List..."},
        {"preferred", "Profile List..."},
        {"editor", "AVProfile List Editor"},
        {"editors_after_second_open", "1"},
        {"first_category", "[NONE]"},
        {"actions_empty", "off,off,off"},
        {"added_class", "true"},
        {"added_category", "true"},
        {"added_name", "AVDvdProfile1"},
        {"dirty", "true"},
        {"actions_one", "on,off,off"},
        {"actions_first_of_two", "on,off,on"},
        {"none_shows", "0"},
        {"after_one_undo", "1"},
        {"undone", "true"},
        {"editor_after_delete", "closed"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(report.value(key).toStdString(), value) << key;
    }
}

} // namespace
