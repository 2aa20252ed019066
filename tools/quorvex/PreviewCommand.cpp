// quorvex preview: renders the preview control's picture of FILE at a time to an image file.
#include "CommandHelp.h"
#include "Commands.h"
#include "TArgCursor.h"
#include "TToolArgs.h"

#include "binding/AVHelpers.h"
#include "platform/Exception.h"
#include "platform/TAtomicOutputFile.h"
#include "platform/TLocalFiles.h"
#include "qt/TAVPreview.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quorvex::cli {

int RunPreview(const std::vector<std::string>& args) {
    std::string file;
    std::string out;
    double at = -1;
    int next = 0;
    int width = 0;
    int height = 0;
    for (TArgCursor cursor(args); cursor.Next();) {
        const std::string& a = cursor.Current();
        if (a == "--at") {
            at = TToolArgs::Seconds(a, cursor.Value());
        } else if (a == "--next") {
            next = static_cast<int>(TToolArgs::Whole(a, cursor.Value(), 0, 100000));
        } else if (a == "--out") {
            out = cursor.Value();
        } else if (a == "--size") {
            // A picture bigger than any screen would only cost memory.
            TToolArgs::Size(a, cursor.Value(), width, height);
        } else if (!a.empty() && a[0] == '-') {
            throw TUsageError("unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            throw TUsageError("more than one FILE given");
        }
    }
    if (file.empty() || out.empty()) {
        throw TUsageError(file.empty() ? "FILE is missing" : "--out IMAGE is missing");
    }
    // Rendering to a file needs no screen.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int argc = 1;
    char name[] = "quorvex";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    // The picture format comes from IMAGE's extension and is settled before anything is opened, and IMAGE
    // must be neither the input nor a write-protected file: a refused --out leaves every file as it was.
    const QByteArray format = QFileInfo(QString::fromStdString(out)).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
        std::fprintf(stderr,
                     "quorvex preview: cannot write a picture as '%s' (from --out %s); name IMAGE with "
                     "the extension of a picture format: .png, .jpg, .bmp, ...\n",
                     format.constData(), out.c_str());
        return 2;
    }
    TLocalFiles inputs;
    inputs.AddUrl(file);
    if (const std::string refusal = inputs.Refusal(out); !refusal.empty()) {
        std::fprintf(stderr, "quorvex preview: --out %s\n", refusal.c_str());
        return 1;
    }
    try {
        TAtomicOutputFile::CheckReplaceable(out);
    } catch (const Exception& e) {
        std::fprintf(stderr, "quorvex preview: --out: %s\n", e.what());
        return 1;
    }

    bool refused = false;
    SetErrorDlgHandler([&](const std::string&, const std::string& text) {
        std::fprintf(stderr, "quorvex: %s\n", text.c_str());
        refused = true;
    });
    TAVPreview preview;
    preview.SetInputFile(file);
    preview.SetActive(true);
    if (!preview.Active()) {
        SetErrorDlgHandler({});
        std::fprintf(stderr, "quorvex: %s\n",
                     preview.ErrorMessage().empty() ? "no picture could be decoded"
                                                    : preview.ErrorMessage().c_str());
        return 1;
    }
    if (at >= 0) {
        preview.Settimestamp(at);
    }
    for (int i = 0; i < next; ++i) {
        preview.NextFrame();
    }
    SetErrorDlgHandler({});
    if (refused) {
        return 1;
    }
    if (width <= 0 || height <= 0) {
        width = preview.Bitmap().Width();
        height = preview.Bitmap().Height();
    }
    preview.resize(width, height);
    // Written beside IMAGE and moved over it when complete: a failed write keeps what was there.
    try {
        TAtomicOutputFile target(out);
        if (!preview.grab().toImage().save(QString::fromStdString(target.Path()), format.constData())) {
            std::fprintf(stderr, "quorvex preview: cannot write %s\n", out.c_str());
            return 1;
        }
        target.Commit();
    } catch (const Exception& e) {
        std::fprintf(stderr, "quorvex preview: cannot write %s: %s\n", out.c_str(), e.what());
        return 1;
    }
    std::printf("%.6f\n", preview.timestamp());
    return 0;
}

} // namespace quorvex::cli
