/*
 * Runs one AES file encryption on a worker thread and posts progress and the outcome back to the
 * job's own thread as queued calls. The library's progress callback posts each new per-mille value
 * and returns false once Cancel has set the flag. The last queued call, Done, joins the thread
 * before calling Finished, so Running stays true until the outcome has been delivered.
 */
#include "TEncryptJob.h"

#include "io/AESCrypt.h"

#include <QMetaObject>

#include <exception>

namespace quorvex::ferrowen {

TEncryptJob::TEncryptJob(QObject* parent) : QObject(parent) {}

TEncryptJob::~TEncryptJob() {
    FCancel.store(true);
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TEncryptJob::Start(const std::string& source, const std::string& dest, const std::string& keyText) {
    if (FThread.joinable()) {
        // The thread stays joinable until Done joins it, so a Start made before Finished has run
        // is ignored.
        return;
    }
    FCancel.store(false);
    FPosted = -1;
    FThread = std::thread([this, source, dest, keyText] {
        bool cancelled = false;
        QString error;
        try {
            EncryptFileByAES(source, dest, keyText, [this](std::int64_t done, std::int64_t total) {
                // E.g. done 512 of total 1024 gives 500; a source with total 0 reports 1000 at
                // once.
                const int perMille = total > 0 ? static_cast<int>(done * 1000 / total) : 1000;
                if (perMille != FPosted) {
                    FPosted = perMille;
                    QMetaObject::invokeMethod(
                        this,
                        [this, perMille] {
                            if (Progress) {
                                Progress(perMille);
                            }
                        },
                        Qt::QueuedConnection);
                }
                return !FCancel.load();
            });
        } catch (const std::exception& e) {
            // cancelled is set only when the library throws: it records whether the flag was
            // already raised at that moment.
            cancelled = FCancel.load();
            error = QString::fromUtf8(e.what());
        } catch (...) {
            cancelled = FCancel.load();
            error = QStringLiteral("Unknown error");
        }
        QMetaObject::invokeMethod(
            this, [this, cancelled, error] { Done(cancelled, error); }, Qt::QueuedConnection);
    });
}

void TEncryptJob::Cancel() {
    FCancel.store(true);
}

void TEncryptJob::Done(bool cancelled, const QString& error) {
    // The thread has posted its last call: it ends at once.
    if (FThread.joinable()) {
        FThread.join();
    }
    if (Finished) {
        Finished(cancelled, error);
    }
}

} // namespace quorvex::ferrowen
