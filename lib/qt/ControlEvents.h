// The mouse, wheel and drag event types of the library's widgets. Handlers are plain callables stored in
// public members (an empty function means "no handler"); they run on the GUI thread, from the widget's own
// Qt event handling, with coordinates in the widget's pixels. An exception a handler throws is caught by
// the widget that called it and never reaches Qt.
#pragma once

#include "platform/Events.h"

#include <Qt>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QMimeData;
class QObject;

namespace quorvex {

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : std::uint8_t {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
};

// The modifier keys held and mouse buttons down when an event happened (ssDouble: the press was the second
// of a double click).
class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(std::initializer_list<TShiftFlag> flags) {
        for (const TShiftFlag flag : flags) {
            Include(flag);
        }
    }

    constexpr bool Contains(TShiftFlag flag) const { return (bits_ & flag) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Include(TShiftFlag flag) { bits_ = static_cast<std::uint8_t>(bits_ | flag); }
    constexpr std::uint8_t Bits() const { return bits_; }

    friend constexpr bool operator==(TShiftState, TShiftState) = default;

private:
    std::uint8_t bits_ = 0;
};

// The shift state of a Qt input event: its keyboard modifiers and the buttons it reports as down.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool is_double = false);

// How a widget is placed in its parent: alNone leaves placement to the application (or a layout); alClient
// keeps the widget filling its parent's contents rectangle. The edge alignments are Qt layouts' work.
enum class TAlign { alNone, alClient };

// Where a drag is when OnDragOver is called.
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// A button went down or up at (X, Y).
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
// The mouse moved to (X, Y).
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// The wheel turned by WheelDelta (120 per notch, positive away from the user) with the mouse at (X, Y). A
// handler that sets Handled keeps the event from the parent widgets.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, int X, int Y, bool& Handled)>;
// A drag entered, moved over or left the widget. Source is the widget the drag started from in this
// process (null for a drag from another application); Data is what is dragged, valid during the call only.
// Both are null on dsDragLeave. Accept starts true; a handler clears it to refuse the drop. Without a
// handler nothing can be dropped.
using TDragOverEvent = std::function<void(TObject* Sender, QObject* Source, const QMimeData* Data, int X,
                                          int Y, TDragState State, bool& Accept)>;
// An accepted drag was dropped at (X, Y); Source and Data as for TDragOverEvent.
using TDragDropEvent =
    std::function<void(TObject* Sender, QObject* Source, const QMimeData* Data, int X, int Y)>;

} // namespace quorvex
