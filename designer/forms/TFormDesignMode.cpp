/*
 * Keeps one file-wide flag. Each instance saves the old value and restores it on destruction, so
 * nested instances unwind in reverse order.
 */
#include "forms/TFormDesignMode.h"

namespace {
bool Designing = false; // GUI thread only
} // namespace

TFormDesignMode::TFormDesignMode(bool designing) : FPrevious(Designing) {
    Designing = designing;
}

TFormDesignMode::~TFormDesignMode() {
    Designing = FPrevious;
}

bool TFormDesignMode::Active() {
    return Designing;
}
