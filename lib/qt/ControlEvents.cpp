/*
 * Turns a Qt event's keyboard modifiers, its pressed mouse buttons and a double-click marker into
 * one TShiftState set of library flags.
 */
#include "qt/ControlEvents.h"

namespace quorvex {

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool is_double) {
    TShiftState state;
    // Each true entry adds its flag; Qt flags not listed here, such as the meta key or extra mouse
    // buttons, leave no trace, and none set gives an empty state.
    const struct {
        bool on;
        TShiftFlag flag;
    } map[] = {
        {modifiers.testFlag(Qt::ShiftModifier), ssShift},
        {modifiers.testFlag(Qt::AltModifier), ssAlt},
        {modifiers.testFlag(Qt::ControlModifier), ssCtrl},
        {buttons.testFlag(Qt::LeftButton), ssLeft},
        {buttons.testFlag(Qt::RightButton), ssRight},
        {buttons.testFlag(Qt::MiddleButton), ssMiddle},
        {is_double, ssDouble},
    };
    for (const auto& m : map) {
        if (m.on) {
            state.Include(m.flag);
        }
    }
    return state;
}

} // namespace quorvex
