/*
 * Wraps a quorvex::TAVConverter created with Host(). The constructor turns each converter callback
 * into the matching Qt signal. Each property getter and setter passes straight to the converter:
 * string lists are converted through FormText, and the log level is cast by its numeric value.
 */
#include "forms/TAVConverter.h"

#include "convert/TAVConverter.h"
#include "forms/FormText.h"

TAVConverter::TAVConverter(QWidget* parent)
    : TComponentIcon(QStringLiteral("CV"), QStringLiteral("TAVConverter"), parent),
      FConverter(new quorvex::TAVConverter(Host())) {
    // The percentage is read from the converter when the callback fires; the callback itself
    // carries only the sender.
    FConverter->OnProgress = [this](quorvex::TObject*) { emit Progress(FConverter->Progress()); };
    FConverter->OnComplete = [this](quorvex::TObject*) { emit Complete(); };
    FConverter->OnTaskComplete = [this](quorvex::TObject*, int index) { emit TaskComplete(index); };
    FConverter->OnStopped = [this](quorvex::TObject*) { emit Stopped(); };
    // Only the message reaches the Error signal. The second string is dropped, and the bool is
    // left as the converter passed it.
    FConverter->OnError = [this](quorvex::TObject*, const std::string& message, const std::string&, bool&) {
        emit Error(QString::fromStdString(message));
    };
    FConverter->OnLog = [this](quorvex::TObject*, int level, const std::string& text) {
        emit Log(level, QString::fromStdString(text));
    };
}

TAVConverter::~TAVConverter() = default;

QStringList TAVConverter::InputFiles() const {
    return FormText::ToQt(FConverter->InputFiles());
}

void TAVConverter::setInputFiles(const QStringList& value) {
    FConverter->SetInputFiles(FormText::ToList(value));
}

QStringList TAVConverter::OutputFiles() const {
    return FormText::ToQt(FConverter->OutputFiles());
}

void TAVConverter::setOutputFiles(const QStringList& value) {
    FConverter->SetOutputFiles(FormText::ToList(value));
}

// The cast maps levels by number, so it depends on LogLevelKind having the same values as
// quorvex::TAVLogLevel.
TAVConverter::LogLevelKind TAVConverter::LogLevel() const {
    return static_cast<LogLevelKind>(FConverter->LogLevel());
}

void TAVConverter::setLogLevel(LogLevelKind value) {
    FConverter->SetLogLevel(static_cast<quorvex::TAVLogLevel>(value));
}

int TAVConverter::VideoBufferEventInterval() const {
    return FConverter->VideoBufferEventInterval();
}

void TAVConverter::setVideoBufferEventInterval(int value) {
    FConverter->SetVideoBufferEventInterval(value);
}
