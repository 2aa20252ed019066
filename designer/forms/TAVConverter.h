// The converter on a form: owns a quorvex::TAVConverter and publishes its settings as properties and its
// events as signals (delivered on the GUI thread).
#pragma once

#include "forms/TComponentIcon.h"

#include <QStringList>

namespace quorvex {
class TAVConverter;
}

class TAVConverter : public TComponentIcon {
    Q_OBJECT
    Q_PROPERTY(QStringList InputFiles READ InputFiles WRITE setInputFiles)
    Q_PROPERTY(QStringList OutputFiles READ OutputFiles WRITE setOutputFiles)
    Q_PROPERTY(LogLevelKind LogLevel READ LogLevel WRITE setLogLevel)
    Q_PROPERTY(int VideoBufferEventInterval READ VideoBufferEventInterval WRITE setVideoBufferEventInterval)
public:
    // The converter's log levels, in the library's order.
    enum LogLevelKind { llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };
    Q_ENUM(LogLevelKind)

    // Outside the designer this loads FFmpeg; throws what the library's loader throws.
    explicit TAVConverter(QWidget* parent = nullptr);
    ~TAVConverter() override;

    quorvex::TAVConverter* Converter() const { return FConverter; }

    QStringList InputFiles() const;
    void setInputFiles(const QStringList& value);
    QStringList OutputFiles() const;
    void setOutputFiles(const QStringList& value);
    LogLevelKind LogLevel() const;
    void setLogLevel(LogLevelKind value);
    int VideoBufferEventInterval() const;
    void setVideoBufferEventInterval(int value);

signals:
    void Progress(int percent);
    void Complete();
    void TaskComplete(int taskIndex);
    void Stopped();
    void Error(const QString& message);
    void Log(int level, const QString& text);

private:
    quorvex::TAVConverter* FConverter; // owned through Host()
};
