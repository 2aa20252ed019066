// Ferrowen's window: the "Encrypt" page writes an encrypted copy of a media file, the "Playback" page plays
// such a copy through a decrypting stream handed to the player as a stream: URL. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvex {
class TAVAESStream;
class TAVPlayer;
class TAVSDLView;
} // namespace quorvex

namespace quorvex::ferrowen {

class TEncryptJob;

class TFormMain : public QWidget {
public:
    // The settings key of the key both pages start with, and its value when the setting is absent.
    static constexpr const char* KeySetting = "Key";
    static constexpr const char* DefaultKey = "7080913246573829";

    explicit TFormMain(QWidget* parent = nullptr);
    // Cancels a running encryption and waits for it; closes the movie before its stream goes.
    ~TFormMain() override;

    QTabWidget* pgc1 = nullptr;
    QWidget* ts1 = nullptr;
    QWidget* ts2 = nullptr;
    QLineEdit* edtInput = nullptr;
    QPushButton* btnInput = nullptr;
    QLineEdit* edtOutput = nullptr;
    QPushButton* btnOutput = nullptr;
    QLineEdit* edtKey = nullptr;
    QCheckBox* chkShowKey = nullptr;
    QPushButton* btnEncrypt = nullptr;
    QProgressBar* prgEncrypt = nullptr;
    QPushButton* btnCancel = nullptr;
    QLineEdit* edtPlay = nullptr;
    QPushButton* btnPlay = nullptr;
    QLineEdit* edtKey2 = nullptr;
    QCheckBox* chkShowKey2 = nullptr;
    QPushButton* btnPlay2 = nullptr;
    QWidget* pnlPlay = nullptr;

    TAVPlayer* Player() const { return plyPlayer.get(); }
    TAVSDLView* View() const { return viewVideo; }
    // The decrypting stream of the current movie; null before the first play.
    const TAVAESStream* Stream() const { return FStream.get(); }
    bool Encrypting() const;

private:
    // handler run through the exception guard, for a signal.
    std::function<void()> Guarded(void (TFormMain::*handler)());
    QWidget* CreateEncryptPage();
    QWidget* CreatePlaybackPage();
    // A key field with its "Show" toggle, starting with the configured key.
    QLineEdit* CreateKeyField(QWidget* page, const char* name, const char* showName, QCheckBox*& show);

    void btnInputClick();
    void btnOutputClick();
    void btnEncryptClick();
    void btnPlayClick();
    void btnPlay2Click();
    void EncryptFinished(bool cancelled, const QString& error);

    // The stream is declared before the player, so it is freed after it even without the destructor's order.
    std::unique_ptr<TAVAESStream> FStream;
    std::unique_ptr<TAVPlayer> plyPlayer;
    TAVSDLView* viewVideo = nullptr;
    TEncryptJob* FJob = nullptr;
};

} // namespace quorvex::ferrowen
