// Tells the window when a converter's run is over. The converter reports success through OnComplete and
// failure through OnError, and a failed run may end with either or both; the watch turns "the worker has
// ended" into one call of Ended, whatever the engine reported. Arm it right after Convert. GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace quorvex {
class TAVConverter;
}

namespace quorvex::app {

class TConversionWatch : public QObject {
public:
    // converter is not owned and must outlive the watch.
    TConversionWatch(TAVConverter& converter, QObject* parent);

    // Starts watching the run that Convert has just begun.
    void Arm();
    // Forgets the run without calling Ended.
    void Disarm();
    bool Armed() const { return FTimer.isActive(); }

    // Called once per armed run, on the GUI thread, after the worker has ended and its events ran.
    std::function<void()> Ended;

private:
    void Check();

    TAVConverter& FConverter;
    QTimer FTimer;
};

} // namespace quorvex::app
