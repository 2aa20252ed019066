// What a visual form class draws in the form designer instead of its media: black with its class name.
#pragma once

class QWidget;
class QString;

class TDesignPlaceholder {
public:
    // Call from widget's paintEvent.
    static void Paint(QWidget& widget, const QString& className);
};
