/*
 * Loads the chosen bitmap into the source memory stream and names it and the emptied target stream
 * to the converter by stream URLs, then starts a run. While the run goes, the converter's handlers
 * record its outcome in FFailure, FCompleted and FUnreadableResult; completion decodes the
 * target's bytes with Qt's reader for the chosen format and shows the picture. When the watch
 * reports the run ended, ConversionEnded re-enables the button, reports from that state and clears
 * it. The button click resets the state before each run.
 */
#include "TFormStream.h"

#include "common/TConversionWatch.h"
#include "common/TExceptionGuard.h"
#include "common/TFileChooser.h"
#include "common/TMessageSink.h"

#include "binding/EntryPoints.h"
#include "convert/TAVConverter.h"
#include "io/StreamProtocol.h"
#include "platform/TMemoryStream.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvex::pintrell {

namespace {
// The caption and pattern are separated by a bar; only .bmp is offered, matching the ".bmp" the
// source URL is given.
const char* const kBitmapFilter = "Bitmap Files(*.bmp)|*.bmp";
}

std::vector<TOutputFormat> TFormStream::AvailableFormats() {
    std::vector<TOutputFormat> formats = {{QStringLiteral("JPEG"), QStringLiteral(".jpg"), "jpeg"},
                                          {QStringLiteral("PNG"), QStringLiteral(".png"), "png"}};
    // WebP needs both halves because the result is written by the engine and then read back by Qt
    // to be shown.
    if (avcodec_find_encoder(AV_CODEC_ID_WEBP) && QImageReader::supportedImageFormats().contains("webp")) {
        formats.push_back({QStringLiteral("WebP"), QStringLiteral(".webp"), "webp"});
    }
    return formats;
}

TFormStream::TFormStream(QWidget* parent)
    : QWidget(parent), FFormats(AvailableFormats()), FSource(std::make_unique<TMemoryStream>()),
      FTarget(std::make_unique<TMemoryStream>()), cnvConverter(std::make_unique<TAVConverter>(nullptr)) {
    setObjectName(QStringLiteral("FormStream"));
    setWindowTitle(QStringLiteral("Pintrell"));

    btnOpen = new QPushButton(QStringLiteral("Convert"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    cbbFormat = new QComboBox(this);
    cbbFormat->setObjectName(QStringLiteral("cbbFormat"));
    for (const TOutputFormat& f : FFormats) {
        cbbFormat->addItem(f.caption);
    }
    imgDest = new QLabel(this);
    imgDest->setObjectName(QStringLiteral("imgDest"));
    imgDest->setFixedSize(329, 207);
    // The picture at its natural size from the top-left corner; a larger one is clipped.
    imgDest->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* row = new QHBoxLayout;
    row->addWidget(btnOpen);
    row->addWidget(cbbFormat);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(imgDest);
    layout->addStretch(1);
    resize(422, 279);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    cnvConverter->SetVideoBufferEventInterval(1);
    cnvConverter->OnLog = [this](TObject*, int, const std::string& text) { FLastLog = text; };
    // FCompleted is set before the guarded call, so it stays true if cnvConverterComplete throws.
    cnvConverter->OnComplete = [this](TObject*) {
        FCompleted = true;
        app::TExceptionGuard::Run(this, [this] { cnvConverterComplete(); });
    };
    cnvConverter->OnError = [this](TObject*, const std::string& errorMsg, const std::string& lastLog,
                                   bool& handled) {
        // This text is not shown to the person; ConversionEnded only uses the fact that it is not
        // empty.
        FFailure = !errorMsg.empty() ? errorMsg : lastLog;
        if (FFailure.empty()) {
            FFailure = "Conversion failed";
        }
        handled = true;
    };
    FWatch = new app::TConversionWatch(*cnvConverter, this);
    // Converting stays true until both the converter is idle and the watch is disarmed, so clicks
    // during that time are ignored.
    FWatch->Ended = [this] { ConversionEnded(); };

    connect(btnOpen, &QPushButton::clicked, this,
            [this] { app::TExceptionGuard::Run(this, [this] { btnOpenClick(); }); });
}

TFormStream::~TFormStream() {
    // Disarmed first so the watch no longer calls ConversionEnded while the window is being torn
    // down.
    FWatch->Disarm();
    // The run's last events would reach a window that is going: drop them.
    cnvConverter->OnComplete = nullptr;
    cnvConverter->OnError = nullptr;
    cnvConverter->OnLog = nullptr;
    cnvConverter->Stop();
    // The converter's destructor waits for its worker, which reads and writes the two streams.
    cnvConverter.reset();
}

bool TFormStream::Converting() const {
    return cnvConverter->Busy() || FWatch->Armed();
}

void TFormStream::btnOpenClick() {
    if (Converting()) {
        return;
    }
    const QString fileName = app::TFileChooser::Open(this, QString(), QString::fromLatin1(kBitmapFilter));
    if (fileName.isEmpty()) {
        return;
    }
    const TOutputFormat format =
        FFormats.at(static_cast<std::size_t>(std::max(0, cbbFormat->currentIndex())));
    FSource->Clear();
    FSource->LoadFromFile(fileName.toStdString());
    // A run that failed earlier may have left bytes behind: every conversion writes into an empty stream.
    FTarget->Clear();
    // Both lists are cleared so each run has exactly one input and one output.
    cnvConverter->InputFiles().Clear();
    cnvConverter->OutputFiles().Clear();
    cnvConverter->InputFiles().Add(StreamUrl(*FSource, ".bmp"));
    cnvConverter->OutputFiles().Add(StreamUrl(*FTarget, format.extension.toStdString()));
    // The run's state is reset before Convert because the handlers may fill it as soon as the run
    // starts.
    FReader = format.reader;
    FFileName = fileName;
    FFormatCaption = format.caption;
    FUnreadableResult.clear();
    FFailure.clear();
    FCompleted = false;
    btnOpen->setEnabled(false);
    try {
        cnvConverter->Convert();
    } catch (...) {
        btnOpen->setEnabled(true);
        throw;
    }
    FWatch->Arm();
}

void TFormStream::cnvConverterComplete() {
    if (!FFailure.empty()) {
        return; // reported when the run is over
    }
    // A run that completed but wrote nothing counts as failed: with FCompleted false,
    // ConversionEnded gives the no-picture message.
    if (FTarget->Size() == 0) {
        FCompleted = false; // nothing was written: no picture was read
        return;
    }
    FTarget->Seek(0, TSeekOrigin::soBeginning);
    QImage image;
    const auto* bytes = static_cast<const uchar*>(FTarget->Memory());
    // FReader names Qt's decoder, for example "png". On failure the message waits for
    // ConversionEnded and the target keeps its bytes until the next run clears them.
    if (!bytes || !image.loadFromData(bytes, static_cast<int>(FTarget->Size()), FReader.constData())) {
        FUnreadableResult =
            QStringLiteral("Converted \"%1\" to %2, but the result could not be shown: choose "
                           "another output format and convert again.")
                .arg(FFileName, FFormatCaption);
        return;
    }
    imgDest->setPixmap(QPixmap::fromImage(image));
    // The pixmap holds its own copy of the image, so the target's bytes are no longer needed.
    FTarget->Clear();
}

void TFormStream::ConversionEnded() {
    btnOpen->setEnabled(true);
    // failed is taken before FFailure is cleared. An unreadable result takes precedence over the
    // generic failure message, so at most one error is shown per run.
    const bool failed = !FCompleted || !FFailure.empty();
    FFailure.clear();
    if (!FUnreadableResult.isEmpty()) {
        app::TMessageSink::Error(this, FUnreadableResult);
        FUnreadableResult.clear();
    } else if (failed) {
        // The engine's own text names its memory streams and options, which mean nothing to the person
        // (LastLog keeps it): a bitmap that converts to nothing is one whose picture could not be read.
        app::TMessageSink::Error(this,
                                 QStringLiteral("Could not convert \"%1\" to %2: no picture could be read "
                                                "from it, so the file may be damaged or not a bitmap. "
                                                "Choose another bitmap file.")
                                     .arg(FFileName, FFormatCaption));
    }
}

} // namespace quorvex::pintrell
