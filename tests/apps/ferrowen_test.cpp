// Ferrowen's window in-process: the Encrypt page against the command-line tool, its checks and refusals,
// the key fields; the Playback page's picture, a wrong key, and a second play of the same file.
#include "LumivaneSupport.h"
#include "QtTestSupport.h"

#include "TFormMain.h"

#include "qt/TAVSDLView.h"

#include <QSettings>

#include <fstream>
#include <iterator>

namespace quorvex {
namespace {

using quorvex::ferrowen::TFormMain;

const char* const kKey = "7080913246573829";

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, so
// comparing two missing files would pass.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FerrowenWindow : public lvtest::AppFixture {
protected:
    // Clicks Encrypt and waits until the run is over.
    void Encrypt(TFormMain& window, const std::string& in, const std::string& out, const QString& key) {
        window.edtInput->setText(QString::fromStdString(in));
        window.edtOutput->setText(QString::fromStdString(out));
        window.edtKey->setText(key);
        window.btnEncrypt->click();
        ASSERT_TRUE(
            lvtest::Pump([&] { return !window.Encrypting() && window.btnEncrypt->isEnabled(); }, 20000));
    }

    // Plays file with key and waits for the first pictures.
    void Play(TFormMain& window, const std::string& file, const QString& key) {
        window.edtPlay->setText(QString::fromStdString(file));
        window.edtKey2->setText(key);
        // Returns right after the click. Callers that need pictures poll PicturesDrawn themselves.
        window.btnPlay2->click();
    }
};

TEST_F(FerrowenWindow, EncryptMatchesTheToolAndRefusesBadInput) {
    TFormMain window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ferrowen"));
    // ts2 is the Playback page, so the later encryption here runs with the Encrypt page hidden.
    EXPECT_EQ(window.pgc1->currentWidget(), window.ts2) << "the Playback page shows first";
    EXPECT_EQ(window.edtKey->text(), QString::fromLatin1(kKey));
    const std::string plain = FDir.File("plain.bin");
    {
        std::ofstream out(plain, std::ios::binary);
        // A 300007-byte pattern, one byte per i as the low byte of (i*131)^(i>>8). For example,
        // i=1 gives 131, and i=256 gives 33536^1, whose low byte is 1.
        for (int i = 0; i < 300007; ++i) {
            out.put(static_cast<char>((i * 131) ^ (i >> 8)));
        }
    }
    const std::string reference = FDir.File("reference.enc");
    // The tool's output with the same key is the reference: the window's copy must match it byte
    // for byte.
    const qvtest::CommandResult tool = qvtest::Run(
        {(qvtest::BuildBinDir() / "quorvex").string(), "encrypt", plain, reference, "--key", kKey});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    // Done: the message names both files and the next step.
    const auto finished = [&plain](const std::string& out) {
        return QStringList{
            QStringLiteral("Encrypted \"%1\" into \"%2\": play the copy on the Playback tab with "
                           "the same key.")
                .arg(QString::fromStdString(plain), QString::fromStdString(out))};
    };
    Encrypt(window, plain, FDir.File("window.enc"), QString::fromLatin1(kKey));
    EXPECT_EQ(Messages, finished(FDir.File("window.enc")));
    EXPECT_EQ(ReadFile(FDir.File("window.enc")), ReadFile(reference));

    const std::string original = ReadFile(plain);
    struct Case {
        const char* name;
        std::string output;
        QString key;
        QString message; // empty: any message naming the refusal
    };
    // The padded key is 18 characters long but counts 15 once its end blanks are trimmed, so it
    // gets the same refusal as the plain 15-character key. The third case writes onto its own
    // input.
    const Case cases[] = {
        {"15 characters", FDir.File("short.enc"), QStringLiteral("708091324657382"),
         QStringLiteral(
             "Could not encrypt: the key has 15 characters (blanks at its ends not counted). Type a "
             "key of exactly 16 characters.")},
        {"blanks only pad", FDir.File("padded.enc"), QStringLiteral("  708091324657382 "),
         QStringLiteral(
             "Could not encrypt: the key has 15 characters (blanks at its ends not counted). Type a "
             "key of exactly 16 characters.")},
        {"onto itself", plain, QString::fromLatin1(kKey), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages.clear();
        Encrypt(window, plain, c.output, c.key);
        ASSERT_EQ(Messages.size(), 1);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(Messages[0], c.message);
            EXPECT_FALSE(std::filesystem::exists(c.output));
        } else {
            EXPECT_TRUE(Messages[0].contains(QStringLiteral("same file"))) << Messages[0].toStdString();
            EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Could not encrypt \"%1\" into \"%1\": ")
                                                   .arg(QString::fromStdString(c.output))))
                << Messages[0].toStdString();
        }
        EXPECT_EQ(ReadFile(plain), original) << "the source changed";
    }
    // A 16-character key with a blank before it passes the check and goes on with the blank.
    Messages.clear();
    // 17 characters raw, 16 after trimming, so the length check passes. The untrimmed key is used,
    // so the copy must differ from the reference.
    Encrypt(window, plain, FDir.File("blank.enc"), QStringLiteral(" 7080913246573829"));
    EXPECT_EQ(Messages, finished(FDir.File("blank.enc")));
    EXPECT_NE(ReadFile(FDir.File("blank.enc")), ReadFile(reference)) << "the blank was dropped from the key";
}

// A large file encrypts on the worker: the window keeps handling events, the progress moves, and Cancel
// stops the run without a message and without a cut-off copy.
TEST_F(FerrowenWindow, CancelStopsALargeEncryptionAndRemovesTheCopy) {
    const std::string big = FDir.File("big.bin");
    std::ofstream(big).close();
    // 512 << 20 = 536870912 bytes.
    std::filesystem::resize_file(big, std::uintmax_t{512} << 20); // sparse: no disk space taken
    const std::string out = FDir.File("big.enc");
    TFormMain window;
    window.show();
    // ts1 is the Encrypt page. The key field keeps the key it started with.
    window.pgc1->setCurrentWidget(window.ts1);
    window.edtInput->setText(QString::fromStdString(big));
    window.edtOutput->setText(QString::fromStdString(out));
    window.btnEncrypt->click();
    // These checks run before any event pumping, so the click itself must disable Encrypt and show
    // Cancel.
    EXPECT_FALSE(window.btnEncrypt->isEnabled());
    ASSERT_TRUE(window.btnCancel->isVisible());
    // Cancel is clicked only once progress is above 0, so the run is shown to be underway.
    ASSERT_TRUE(lvtest::Pump([&] { return window.prgEncrypt->value() > 0; }, 20000)) << "no progress shown";
    window.btnCancel->click();
    ASSERT_TRUE(lvtest::Pump([&] { return !window.Encrypting(); }, 20000));
    EXPECT_TRUE(window.btnEncrypt->isEnabled());
    EXPECT_FALSE(window.btnCancel->isVisible());
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
    // A cancelled run must leave no partial copy at the output path.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(FerrowenWindow, KeyFieldsAreMaskedAndStartWithTheConfiguredKey) {
    {
        TFormMain window;
        // Both key fields start masked and filled.
        for (QLineEdit* edit : {window.edtKey, window.edtKey2}) {
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            EXPECT_EQ(edit->text(), QString::fromLatin1(kKey));
        }
        window.chkShowKey->setChecked(true);
        EXPECT_EQ(window.edtKey->echoMode(), QLineEdit::Normal);
        // The show-key box unmasks only the Encrypt page's key field. The Playback field stays
        // masked.
        EXPECT_EQ(window.edtKey2->echoMode(), QLineEdit::Password);
        window.chkShowKey->setChecked(false);
        EXPECT_EQ(window.edtKey->echoMode(), QLineEdit::Password);
    }
    // Stored before the second window is built, so both of its fields start with this key. It is
    // removed afterwards so later windows get kKey again.
    QSettings().setValue(QString::fromLatin1(TFormMain::KeySetting), QStringLiteral("abcdefghijklmnop"));
    TFormMain window;
    EXPECT_EQ(window.edtKey->text(), QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(window.edtKey2->text(), QStringLiteral("abcdefghijklmnop"));
    QSettings().remove(QString::fromLatin1(TFormMain::KeySetting));
}

TEST_F(FerrowenWindow, PlaybackShowsThePictureReplacesTheStreamAndReportsAWrongKey) {
    const std::string clip = qttest::MakeQuadrantClip(FDir);
    const std::string encrypted = FDir.File("quadrants.enc");
    ASSERT_EQ(
        qvtest::Run({(qvtest::BuildBinDir() / "quorvex").string(), "encrypt", clip, encrypted, "--key", kKey})
            .exitCode,
        0);
    TFormMain window;
    window.show();
    window.View()->resize(320, 180);

    // Refused before anything is opened, each naming what was asked and what to do.
    const QString missing = QString::fromStdString(FDir.File("missing.enc"));
    const QString file = QString::fromStdString(encrypted);
    const struct {
        QString file, key, message;
    } refusals[] = {
        {QString(), QString::fromLatin1(kKey),
         QStringLiteral("Nothing to play: choose an encrypted file first.")},
        {missing, QString::fromLatin1(kKey),
         QStringLiteral("Could not play \"%1\": there is no such file. Choose an existing encrypted file.")
             .arg(missing)},
        {file, QStringLiteral("708091324657382"),
         QStringLiteral(
             "Could not play \"%1\": the key is shorter than 16 characters. Type the key the file was "
             "encrypted with.")
             .arg(file)},
    };
    for (const auto& r : refusals) {
        Messages.clear();
        Play(window, r.file.toStdString(), r.key);
        EXPECT_EQ(Messages, QStringList{r.message});
        // Each refusal happens before any stream exists.
        EXPECT_EQ(window.Stream(), nullptr);
    }

    // The second play closes the first movie before its stream goes (a stream freed first is a use after free
    // in the sanitizer build) and plays again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Messages.clear();
        // Counting from the current total makes each round wait for a picture of its own, not one
        // left from round 0.
        const int before = window.View()->PicturesDrawn();
        Play(window, encrypted, QString::fromLatin1(kKey));
        ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
        ASSERT_NE(window.Stream(), nullptr);
        ASSERT_TRUE(lvtest::Pump([&] { return window.View()->PicturesDrawn() > before; }, 8000));
        const QImage shot = window.View()->grab().toImage();
        const QRect picture = TAVSDLView::DisplayRect(shot.width(), shot.height(), 320, 180, 1, 1);
        qttest::ExpectQuadrants(shot, shot.rect(), picture);
    }
    // Sixteen characters, the wrong ones: the decrypted bytes are no media.
    Messages.clear();
    // The right length but the wrong key, so this gets past the length check seen in the refusals.
    Play(window, encrypted, QStringLiteral("0000000000000000"));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Could not play \"%1\": ").arg(file)))
        << Messages[0].toStdString();
    EXPECT_TRUE(Messages[0].contains(QStringLiteral("key is probably wrong"))) << Messages[0].toStdString();
    // The message may say the key is probably wrong, but it must not contain the text "stream:".
    EXPECT_FALSE(Messages[0].contains(QStringLiteral("stream:"))) << Messages[0].toStdString();
    // Unlike the earlier refusals, a stream is present after this failure.
    EXPECT_NE(window.Stream(), nullptr);
}

} // namespace
} // namespace quorvex
