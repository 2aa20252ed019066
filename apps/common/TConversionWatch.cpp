#include "common/TConversionWatch.h"

#include "common/TExceptionGuard.h"

#include "convert/TAVConverter.h"

#include <QWidget>

namespace quorvex::app {

TConversionWatch::TConversionWatch(TAVConverter& converter, QObject* parent)
    : QObject(parent), FConverter(converter), FTimer(this) {
    // The worker posts its last events before it lets go of the converter, so once Busy is false every
    // event of the run has been delivered.
    FTimer.setInterval(40);
    connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
}

void TConversionWatch::Arm() {
    FTimer.start();
}

void TConversionWatch::Disarm() {
    FTimer.stop();
}

void TConversionWatch::Check() {
    if (FConverter.Busy()) {
        return;
    }
    FTimer.stop();
    if (Ended) {
        TExceptionGuard::Run(qobject_cast<QWidget*>(parent()), Ended);
    }
}

} // namespace quorvex::app
