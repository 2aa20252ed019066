// Drevanta, the live stream publisher.
#include "TFormMain.h"

#include "common/TApplicationMain.h"

int main(int argc, char** argv) {
    // Passes the display name, the lower-case name and lrComponents log routing to the shared
    // runner, with a factory that builds the main window.
    return quorvex::app::TApplicationMain::Run(
        argc, argv,
        {QStringLiteral("Drevanta"), QStringLiteral("drevanta"), quorvex::app::TLogRouting::lrComponents},
        [] { return std::make_unique<quorvex::drevanta::TFormMain>(); });
}
