#include "qt/TQtMainThreadBinding.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace quorvex {

namespace {

const QEvent::Type DrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// What the wake hook reaches. The hook may still run on another thread after the binding is gone, so
// the receiver is cleared under the lock before the binding dies.
struct TQtMainThreadBinding::TWakeTarget {
    std::mutex Lock;
    QObject* Receiver = nullptr;      // guarded by Lock
    std::atomic<bool> Pending{false}; // a drain event is on its way
};

TQtMainThreadBinding::TQtMainThreadBinding(QObject* parent)
    : QObject(parent), FTarget(std::make_shared<TWakeTarget>()), FTimer(new QTimer(this)) {
    SetMainThread();
    FTarget->Receiver = this;
    FTimer->setSingleShot(true);
    QObject::connect(FTimer, &QTimer::timeout, this, [this] { Drain(); });
    std::weak_ptr<TWakeTarget> weak = FTarget;
    SetWakeMainThread([weak] {
        auto target = weak.lock();
        if (!target || target->Pending.exchange(true)) {
            return;
        }
        std::lock_guard lock(target->Lock);
        if (target->Receiver) {
            QCoreApplication::postEvent(target->Receiver, new QEvent(DrainEvent));
        }
    });
    // Work posted before the binding existed.
    FTarget->Pending = true;
    QCoreApplication::postEvent(this, new QEvent(DrainEvent));
}

TQtMainThreadBinding::~TQtMainThreadBinding() {
    SetWakeMainThread({});
    std::lock_guard lock(FTarget->Lock);
    FTarget->Receiver = nullptr;
}

bool TQtMainThreadBinding::event(QEvent* e) {
    if (e->type() == DrainEvent) {
        FTarget->Pending = false;
        Drain();
        return true;
    }
    return QObject::event(e);
}

void TQtMainThreadBinding::Drain() {
    try {
        CheckSynchronize(0);
    } catch (...) {
        // A queued call that throws must not take the event loop down; the calls after it run on the
        // next wake-up.
        FTarget->Pending = true;
        QCoreApplication::postEvent(this, new QEvent(DrainEvent));
    }
    const int next = NextTimerTimeout();
    if (next >= 0) {
        FTimer->start(next);
    } else {
        FTimer->stop();
    }
}

} // namespace quorvex
