// Helpers of the form classes' tests: an offscreen application and the build's plug-in folder.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace designertest {

class OffscreenApp {
public:
    OffscreenApp() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }

private:
    int FArgc = 1;
    char FName[16] = "designer_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

} // namespace designertest
