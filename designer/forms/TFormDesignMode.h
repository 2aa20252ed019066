// Tells the form classes whether they are being made for the form designer. The designer plug-in holds one
// while it creates a widget; everything else (uic code, QUiLoader) makes them for running. GUI thread only.
#pragma once

class TFormDesignMode {
public:
    explicit TFormDesignMode(bool designing);
    ~TFormDesignMode();

    TFormDesignMode(const TFormDesignMode&) = delete;
    TFormDesignMode& operator=(const TFormDesignMode&) = delete;

    // True while an instance made with designing = true is the innermost one alive.
    static bool Active();

private:
    bool FPrevious;
};
