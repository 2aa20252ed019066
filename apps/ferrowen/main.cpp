// Ferrowen, the encrypt-and-play demonstration.
#include "TFormMain.h"

#include "common/TApplicationMain.h"

int main(int argc, char** argv) {
    // Runs the shared application entry with lrSilent log routing and a factory that builds
    // Ferrowen's main window.
    return quorvex::app::TApplicationMain::Run(
        argc, argv,
        {QStringLiteral("Ferrowen"), QStringLiteral("ferrowen"), quorvex::app::TLogRouting::lrSilent},
        [] { return std::make_unique<quorvex::ferrowen::TFormMain>(); });
}
