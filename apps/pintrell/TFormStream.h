// Pintrell's window: converts a bitmap file held in one memory stream into an image written into a second
// memory stream, both named to the converter by stream: URLs, and shows the result. GUI thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QComboBox>
#include <QString>
#include <QWidget>

#include <QByteArray>

#include <memory>
#include <vector>
#include <string>

namespace quorvex {
class TAVConverter;
class TMemoryStream;
namespace app {
class TConversionWatch;
}
} // namespace quorvex

namespace quorvex::pintrell {

// One output format the window offers.
struct TOutputFormat {
    QString caption;   // shown in the list
    QString extension; // of the target URL; picks the engine's image writer
    QByteArray reader; // Qt's image reader for the result
};

class TFormStream : public QWidget {
public:
    explicit TFormStream(QWidget* parent = nullptr);
    // Stops a running conversion and waits for it before the streams it uses go.
    ~TFormStream() override;

    // JPEG and PNG always; WebP when both the engine's encoder and Qt's reader exist.
    static std::vector<TOutputFormat> AvailableFormats();

    QPushButton* btnOpen = nullptr;
    QComboBox* cbbFormat = nullptr;
    QLabel* imgDest = nullptr;

    const TMemoryStream& SourceStream() const { return *FSource; }
    const TMemoryStream& TargetStream() const { return *FTarget; }
    const std::string& LastLog() const { return FLastLog; }
    bool Converting() const;

private:
    void btnOpenClick();
    void cnvConverterComplete();
    void ConversionEnded();

    std::vector<TOutputFormat> FFormats;
    // Declared before the converter: they outlive its worker.
    std::unique_ptr<TMemoryStream> FSource;
    std::unique_ptr<TMemoryStream> FTarget;
    std::unique_ptr<TAVConverter> cnvConverter;
    app::TConversionWatch* FWatch = nullptr;
    std::string FLastLog;
    // Of the running conversion: the reader for its result, the failure it reported, whether it completed.
    QByteArray FReader;
    std::string FFailure;
    bool FCompleted = false;
    // What the person asked for, for the messages: the chosen file and the output format's caption.
    QString FFileName;
    QString FFormatCaption;
    QString FUnreadableResult; // the message when the result could not be read back
};

} // namespace quorvex::pintrell
