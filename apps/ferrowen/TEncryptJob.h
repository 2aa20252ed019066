// One file encryption on a thread of its own, with progress and cancel. The thread only calls the library
// and posts to this object; Progress and Finished run on the GUI thread. Destroying the job cancels a run
// and waits for its thread; nothing is called back after that.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace quorvex::ferrowen {

class TEncryptJob : public QObject {
public:
    explicit TEncryptJob(QObject* parent = nullptr);
    ~TEncryptJob() override;

    // Starts encrypting source into dest with keyText (passed on as given). Not while Running.
    void Start(const std::string& source, const std::string& dest, const std::string& keyText);
    // Asks a run to stop; Finished then reports it as cancelled.
    void Cancel();
    bool Running() const { return FThread.joinable(); }

    // Per mille of the source written.
    std::function<void(int perMille)> Progress;
    // error is empty on success; cancelled tells a stop on request from a failure.
    std::function<void(bool cancelled, const QString& error)> Finished;

private:
    void Done(bool cancelled, const QString& error);

    std::thread FThread;
    std::atomic<bool> FCancel{false};
    // Per mille last posted, so a large file does not flood the event queue. Worker thread only.
    int FPosted = -1;
};

} // namespace quorvex::ferrowen
