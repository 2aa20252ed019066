// Pintrell, the stream conversion demonstration.
#include "TFormStream.h"

#include "common/TApplicationMain.h"

int main(int argc, char** argv) {
    // Runs the window under the application name "Pintrell", the lower-case "pintrell", and log
    // routing to components.
    return quorvex::app::TApplicationMain::Run(
        argc, argv,
        {QStringLiteral("Pintrell"), QStringLiteral("pintrell"), quorvex::app::TLogRouting::lrComponents},
        [] { return std::make_unique<quorvex::pintrell::TFormStream>(); });
}
