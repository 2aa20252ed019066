// Binds the main-thread dispatcher of the platform layer to the Qt event loop of the GUI thread.
//
// While one binding exists, work posted with TThread::Synchronize/Queue from any thread and due TTimers
// run on the GUI thread from Qt's event loop, so components used in a Qt program fire their events there.
// Waiting for a thread from the GUI thread (TThread::WaitFor, WaitForThread) keeps draining posted work.
#pragma once

#include <QObject>

#include <memory>

class QTimer;

namespace quorvex {

class TQtMainThreadBinding : public QObject {
public:
    // Construct on the GUI thread after the QApplication exists; makes that thread the main thread.
    // At most one binding at a time.
    explicit TQtMainThreadBinding(QObject* parent = nullptr);
    // Unbinds: posted work stays queued for whoever pumps the dispatcher next.
    ~TQtMainThreadBinding() override;

    TQtMainThreadBinding(const TQtMainThreadBinding&) = delete;
    TQtMainThreadBinding& operator=(const TQtMainThreadBinding&) = delete;

    struct TWakeTarget;

protected:
    bool event(QEvent* e) override;

private:
    void Drain();

    std::shared_ptr<TWakeTarget> FTarget; // shared with the wake hook, which any thread may call
    QTimer* FTimer = nullptr;             // GUI thread; fires when the next TTimer is due
};

} // namespace quorvex
