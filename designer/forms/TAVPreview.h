// The preview control on a form. At run time it holds a quorvex::TAVPreview filling it; in the form designer
// it only draws a placeholder and keeps the property values (no media is opened while designing).
#pragma once

#include <QWidget>

namespace quorvex {
class TAVPreview;
}

class TAVPreview : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString InputFile READ InputFile WRITE setInputFile)
    // After InputFile, so a form that shows a frame at once opens the right file.
    Q_PROPERTY(bool Active READ Active WRITE setActive)
public:
    // Outside the designer this loads FFmpeg; throws what the library's loader throws.
    explicit TAVPreview(QWidget* parent = nullptr);
    ~TAVPreview() override;

    // Null in the designer.
    quorvex::TAVPreview* Preview() const { return FPreview; }

    QString InputFile() const { return FInputFile; }
    void setInputFile(const QString& value);
    // In the designer only stored; at run time opening problems leave it false (see ErrorMessage()).
    bool Active() const;
    void setActive(bool value);
    QString ErrorMessage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quorvex::TAVPreview* FPreview = nullptr; // child widget, owned by Qt's parent
    QString FInputFile;
    bool FDesignActive = false;
};
