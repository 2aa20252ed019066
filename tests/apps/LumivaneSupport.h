// Helpers of Lumivane's tests: an offscreen application with the library started, recorded messages and
// chosen files instead of dialogs, modal dialogs driven from a timer, and the Qt event loop pumped with a
// time limit.
#pragma once

#include "TestSupport.h"

#include "common/TFileChooser.h"
#include "common/TGuardedApplication.h"
#include "common/TLibraryStartup.h"
#include "common/TMessageSink.h"
#include "qt/TQtMainThreadBinding.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace lvtest {

inline bool Pump(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// When the next modal dialog shows (within limit_ms), runs act on it from the event loop.
inline void WhenModal(std::function<void(QDialog*)> act, int limit_ms = 10000) {
    auto* timer = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, started, limit_ms] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        } else if (started->elapsed() > limit_ms) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// An offscreen application with the library started; messages and file choices are recorded / answered.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("XDG_CONFIG_HOME", FDir.Path().c_str(), 1);
        // No session bus unless a test starts its own: the windows stay off the user's.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        FApp = std::make_unique<quorvex::app::TGuardedApplication>(FArgc, FArgv);
        QCoreApplication::setOrganizationName(QStringLiteral("QuorvexTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivane"));
        FLibs = std::make_unique<quorvex::app::TLibraryStartup>();
        FBinding = std::make_unique<quorvex::TQtMainThreadBinding>();
        quorvex::app::TMessageSink::SetHandler(
            [this](quorvex::app::TMessageKind, const QString&, const QString& text) { Messages << text; });
        quorvex::app::TFileChooser::SetHandler(
            [this](quorvex::app::TChooserMode, const QString&, const QString&) {
                return Chosen.isEmpty() ? QString() : Chosen.takeFirst();
            });
    }
    void TearDown() override {
        quorvex::app::TFileChooser::SetHandler(nullptr);
        quorvex::app::TMessageSink::SetHandler(nullptr);
        FBinding.reset();
        FApp.reset();
        FLibs.reset();
    }

    qvtest::TempDir FDir;
    QStringList Messages; // texts shown to the user
    QStringList Chosen;   // answers of the next file dialogs, in order
    int FArgc = 1;
    char FName[10] = "lumivane";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<quorvex::app::TGuardedApplication> FApp;
    std::unique_ptr<quorvex::app::TLibraryStartup> FLibs;
    std::unique_ptr<quorvex::TQtMainThreadBinding> FBinding;
};

} // namespace lvtest
