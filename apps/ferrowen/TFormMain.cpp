/*
 * Builds Ferrowen's two-page window and runs its actions. The Encrypt page hands the file names
 * and key to a TEncryptJob and follows the run through the job's Progress and Finished callbacks.
 * The Playback page opens the chosen file through a TAVAESStream, the player opens that stream's
 * URL, and the SDL view draws the player's video. The destructor tears down in dependency order:
 * the job first, then the movie, then the view's link to the player, then the player, and the
 * stream last.
 */
#include "TFormMain.h"

#include "TEncryptJob.h"

#include "common/TExceptionGuard.h"
#include "common/TFileChooser.h"
#include "common/TMessageSink.h"

#include "io/StreamProtocol.h"
#include "io/TAVAESStream.h"
#include "platform/TFileStream.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QSettings>
#include <QVBoxLayout>

namespace quorvex::ferrowen {

namespace {
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}
} // namespace

// The player is created without a parent and is owned by plyPlayer, not by the Qt widget tree.
TFormMain::TFormMain(QWidget* parent) : QWidget(parent), plyPlayer(std::make_unique<TAVPlayer>(nullptr)) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Ferrowen"));
    plyPlayer->SetVolume(1);
    plyPlayer->SetClockType(clAudio);
    plyPlayer->SetDisableVideo(false);
    plyPlayer->SetDisableAudio(false);
    plyPlayer->SetDisableSubtitle(false);
    plyPlayer->ForceYv12 = false;

    pgc1 = new QTabWidget(this);
    pgc1->setObjectName(QStringLiteral("pgc1"));
    ts1 = CreateEncryptPage();
    ts2 = CreatePlaybackPage();
    pgc1->addTab(ts1, QStringLiteral("Encrypt"));
    pgc1->addTab(ts2, QStringLiteral("Playback"));
    // The window opens on the Playback page.
    pgc1->setCurrentWidget(ts2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pgc1);
    resize(664, 437);

    // FJob is a Qt child of the form, but the destructor deletes it explicitly so its thread is
    // joined before anything its callbacks touch has gone.
    FJob = new TEncryptJob(this);
    // Both callbacks arrive on the GUI thread through the job's queued calls, and per-mille values
    // fit the bar's range directly.
    FJob->Progress = [this](int perMille) { prgEncrypt->setValue(perMille); };
    FJob->Finished = [this](bool cancelled, const QString& error) { EncryptFinished(cancelled, error); };
}

TFormMain::~TFormMain() {
    // Deleting the job first means no Progress or Finished call can reach the widgets or the
    // player during the rest of the teardown.
    delete FJob; // cancels and waits
    FJob = nullptr;
    // The movie reads the stream: close it first, then release the stream.
    try {
        // Exceptions are swallowed here because a destructor must not throw.
        plyPlayer->CloseMovie();
    } catch (...) {
    }
    // viewVideo is a child widget that lives on after this body, so it is detached from the player
    // before the player is freed.
    viewVideo->SetPlayer(nullptr);
    plyPlayer.reset();
    FStream.reset();
}

std::function<void()> TFormMain::Guarded(void (TFormMain::*handler)()) {
    // The outer lambda keeps the member pointer; each signal runs the call inside
    // app::TExceptionGuard::Run, with this passed as the guard's first argument.
    return [this, handler] { app::TExceptionGuard::Run(this, [this, handler] { (this->*handler)(); }); };
}

QLineEdit* TFormMain::CreateKeyField(QWidget* page, const char* name, const char* showName,
                                     QCheckBox*& show) {
    QLineEdit* edit = MakeEdit(page, name);
    // The key is a secret: masked unless the user asks to see it, never stored back, never logged.
    edit->setEchoMode(QLineEdit::Password);
    edit->setText(
        QSettings().value(QString::fromLatin1(KeySetting), QString::fromLatin1(DefaultKey)).toString());
    show = new QCheckBox(QStringLiteral("Show"), page);
    show->setObjectName(QString::fromLatin1(showName));
    // The slot's context is edit, so the connection ends with the field; checked shows plain text,
    // and unchecked masks it again.
    connect(show, &QCheckBox::toggled, edit,
            [edit](bool on) { edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    return edit;
}

QWidget* TFormMain::CreateEncryptPage() {
    auto* page = new QWidget(pgc1);
    page->setObjectName(QStringLiteral("ts1"));
    edtInput = MakeEdit(page, "edtInput");
    btnInput = MakeButton(page, "btnInput", QStringLiteral("..."));
    edtOutput = MakeEdit(page, "edtOutput");
    btnOutput = MakeButton(page, "btnOutput", QStringLiteral("..."));
    edtKey = CreateKeyField(page, "edtKey", "chkShowKey", chkShowKey);
    btnEncrypt = MakeButton(page, "btnEncrypt", QStringLiteral("Encrypt"));
    prgEncrypt = new QProgressBar(page);
    prgEncrypt->setObjectName(QStringLiteral("prgEncrypt"));
    // The range is 0..1000 so the job's per-mille values go straight into setValue.
    prgEncrypt->setRange(0, 1000);
    prgEncrypt->setValue(0);
    // The bar and Cancel stay hidden until btnEncryptClick starts a run, and EncryptFinished hides
    // them again.
    prgEncrypt->setVisible(false);
    btnCancel = MakeButton(page, "btnCancel", QStringLiteral("Cancel"));
    btnCancel->setVisible(false);

    auto* grid = new QGridLayout(page);
    grid->addWidget(MakeLabel(page, "lbl1", QStringLiteral("Input")), 0, 0);
    grid->addWidget(edtInput, 0, 1);
    grid->addWidget(btnInput, 0, 2);
    grid->addWidget(MakeLabel(page, "lbl2", QStringLiteral("Output")), 1, 0);
    grid->addWidget(edtOutput, 1, 1);
    grid->addWidget(btnOutput, 1, 2);
    grid->addWidget(MakeLabel(page, "lbl3", QStringLiteral("Key")), 2, 0);
    grid->addWidget(edtKey, 2, 1);
    grid->addWidget(chkShowKey, 2, 2);
    grid->addWidget(btnEncrypt, 3, 1, Qt::AlignLeft);
    grid->addWidget(prgEncrypt, 4, 1);
    grid->addWidget(btnCancel, 4, 2);
    grid->setRowStretch(5, 1);

    connect(btnInput, &QPushButton::clicked, this, Guarded(&TFormMain::btnInputClick));
    connect(btnOutput, &QPushButton::clicked, this, Guarded(&TFormMain::btnOutputClick));
    connect(btnEncrypt, &QPushButton::clicked, this, Guarded(&TFormMain::btnEncryptClick));
    // Not guarded: Cancel only sets an atomic flag, and the outcome still arrives through
    // Finished.
    connect(btnCancel, &QPushButton::clicked, this, [this] { FJob->Cancel(); });
    return page;
}

QWidget* TFormMain::CreatePlaybackPage() {
    auto* page = new QWidget(pgc1);
    page->setObjectName(QStringLiteral("ts2"));
    edtPlay = MakeEdit(page, "edtPlay");
    btnPlay = MakeButton(page, "btnPlay", QStringLiteral("..."));
    edtKey2 = CreateKeyField(page, "edtKey2", "chkShowKey2", chkShowKey2);
    btnPlay2 = MakeButton(page, "btnPlay2", QStringLiteral("Play"));
    pnlPlay = new QWidget(page);
    pnlPlay->setObjectName(QStringLiteral("pnlPlay"));
    viewVideo = new TAVSDLView(pnlPlay);
    viewVideo->setObjectName(QStringLiteral("viewVideo"));
    // The view draws this player for the window's whole life; only the destructor unlinks it.
    viewVideo->SetPlayer(plyPlayer.get());
    auto* fill = new QVBoxLayout(pnlPlay);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(viewVideo);

    auto* grid = new QGridLayout(page);
    grid->addWidget(MakeLabel(page, "lbl4", QStringLiteral("Input")), 0, 0);
    grid->addWidget(edtPlay, 0, 1);
    grid->addWidget(btnPlay, 0, 2);
    grid->addWidget(MakeLabel(page, "lbl5", QStringLiteral("Key")), 1, 0);
    grid->addWidget(edtKey2, 1, 1);
    grid->addWidget(chkShowKey2, 1, 2);
    grid->addWidget(btnPlay2, 2, 1, Qt::AlignLeft);
    // The video panel spans all three columns of row 3, the only stretching row, so it takes the
    // spare height.
    grid->addWidget(pnlPlay, 3, 0, 1, 3);
    grid->setRowStretch(3, 1);

    connect(btnPlay, &QPushButton::clicked, this, Guarded(&TFormMain::btnPlayClick));
    connect(btnPlay2, &QPushButton::clicked, this, Guarded(&TFormMain::btnPlay2Click));
    return page;
}

bool TFormMain::Encrypting() const {
    // FJob is checked because it is null once the destructor has deleted it.
    return FJob && FJob->Running();
}

void TFormMain::btnInputClick() {
    const QString name = app::TFileChooser::Open(this, QString(), QString());
    // An empty name leaves the field unchanged; the Output and Play choosers follow the same rule.
    if (!name.isEmpty()) {
        edtInput->setText(name);
    }
}

void TFormMain::btnOutputClick() {
    const QString name = app::TFileChooser::Save(this, QString(), QString(), QString());
    if (!name.isEmpty()) {
        edtOutput->setText(name);
    }
}

void TFormMain::btnPlayClick() {
    const QString name = app::TFileChooser::Open(this, QString(), QString());
    if (!name.isEmpty()) {
        edtPlay->setText(name);
    }
}

void TFormMain::btnEncryptClick() {
    // A click during a run does nothing; the disabled button normally prevents that anyway.
    if (Encrypting()) {
        return;
    }
    // Length is counted in UTF-16 code units of the trimmed text, e.g. " abcdefghijklmnop " counts
    // 16 and passes.
    if (edtKey->text().trimmed().size() != 16) {
        app::TMessageSink::Error(this,
                                 QStringLiteral("Could not encrypt: the key has %1 characters (blanks at its "
                                                "ends not counted). Type a key of exactly 16 characters.")
                                     .arg(edtKey->text().trimmed().size()));
        return;
    }
    // The key goes on as typed, blanks included.
    FJob->Start(edtInput->text().toStdString(), edtOutput->text().toStdString(),
                edtKey->text().toStdString());
    // The button stays disabled until EncryptFinished re-enables it from the job's Finished
    // callback.
    btnEncrypt->setEnabled(false);
    prgEncrypt->setValue(0);
    prgEncrypt->setVisible(true);
    btnCancel->setVisible(true);
}

void TFormMain::EncryptFinished(bool cancelled, const QString& error) {
    btnEncrypt->setEnabled(true);
    prgEncrypt->setVisible(false);
    btnCancel->setVisible(false);
    // A requested stop ends quietly: the controls are already reset and no message is shown.
    if (cancelled) {
        return;
    }
    if (!error.isEmpty()) {
        // error carries the text of the library's exception, or "Unknown error" for a throw that
        // is not a std::exception.
        app::TMessageSink::Error(this,
                                 QStringLiteral("Could not encrypt \"%1\" into \"%2\": %3. Check both file "
                                                "names and try again.")
                                     .arg(edtInput->text(), edtOutput->text(), error));
        return;
    }
    // Reached only when the job reported neither a stop nor an error.
    app::TMessageSink::Information(
        this, windowTitle(),
        QStringLiteral("Encrypted \"%1\" into \"%2\": play the copy on the Playback "
                       "tab with the same key.")
            .arg(edtInput->text(), edtOutput->text()));
}

void TFormMain::btnPlay2Click() {
    const QString fileName = edtPlay->text();
    if (fileName.isEmpty()) {
        app::TMessageSink::Error(this, QStringLiteral("Nothing to play: choose an encrypted file first."));
        return;
    }
    // Checked up front so that a missing file gets its own message instead of the generic
    // could-not-read one below.
    if (!QFileInfo(fileName).isFile()) {
        app::TMessageSink::Error(
            this,
            QStringLiteral("Could not play \"%1\": there is no such file. Choose an existing encrypted file.")
                .arg(fileName));
        return;
    }
    // The same rule as the decrypting stream's: the first 16 bytes of the key text are the key.
    if (edtKey2->text().toUtf8().size() < 16) {
        // Counted in UTF-8 bytes: eight two-byte characters such as é make 16 bytes and pass.
        app::TMessageSink::Error(this, QStringLiteral("Could not play \"%1\": the key is shorter than 16 "
                                                      "characters. Type the key the file was encrypted with.")
                                           .arg(fileName));
        return;
    }
    // The previous movie is closed before its stream is freed, because the player reads that
    // stream.
    if (FStream) {
        plyPlayer->CloseMovie();
        FStream.reset();
    }
    // The stream gets the key text as typed and is held in FStream, so it outlives the player's
    // use of it until the next play or the destructor.
    FStream =
        std::make_unique<TAVAESStream>(fileName.toStdString(), fmOpenRead, edtKey2->text().toStdString());
    // Only std::exception is caught here; after a failure the stream stays in FStream and is
    // replaced by the next play.
    try {
        // No extension: the container is recognised from the decrypted bytes.
        plyPlayer->OpenMovie(StreamUrl(*FStream), false, true);
    } catch (const std::exception&) {
        // A wrong key decrypts to bytes that are no media: nothing tells the two apart.
        app::TMessageSink::Error(this,
                                 QStringLiteral("Could not play \"%1\": no media could be read from it with "
                                                "this key. The key is probably wrong (or the file is not "
                                                "encrypted media): type the key the file was encrypted "
                                                "with and press Play again.")
                                     .arg(fileName));
    }
}

} // namespace quorvex::ferrowen
