// The panel's component-style surface on Qt's offscreen platform: mouse, wheel, enter/leave and drag events
// reach the right handler with the right arguments, handler exceptions stay inside the panel, OnResize fires
// once per size change, and the mapped properties (Visible, Enabled, Align, PopupMenu).
#include "qt/TAVSDLView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Readable sizes in failure messages.
void PrintTo(const QSize& size, std::ostream* os) {
    *os << size.width() << "x" << size.height();
}

namespace quorvex {
namespace {

// Every test builds its own QApplication in SetUp and destroys it in TearDown. The view objects
// are locals of the test bodies, so they are gone before TearDown removes the application.
class QtPanelEventsTest : public ::testing::Test {
protected:
    // The platform is picked when the QApplication is built, so both variables are set first. The
    // overwrite flag 1 replaces any value inherited from the shell, including a display the
    // developer has open.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    // Resetting FApp here ends the application after the test body's widgets are already
    // destroyed. The next SetUp then starts from a fresh application.
    void TearDown() override { FApp.reset(); }

    // QApplication keeps references to argc and argv, so they are members that outlive FApp. They
    // are declared before it and therefore destroyed after it.
    int FArgc = 1;
    // A writable array, because argv is a char** and a string literal could not be stored in it.
    char FName[8] = "qttest";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

// Writes the set flags in the fixed order of the table, not in the order they were set. For
// example, Shift+Ctrl with the right button gives "[Shift,Ctrl,Right]" and an empty set gives
// "[]". The expected strings in the tests must follow this order.
std::string Text(TShiftState s) {
    static const std::pair<TShiftFlag, const char*> names[] = {
        {ssShift, "Shift"}, {ssAlt, "Alt"},       {ssCtrl, "Ctrl"},    {ssLeft, "Left"},
        {ssRight, "Right"}, {ssMiddle, "Middle"}, {ssDouble, "Double"}};
    std::string out = "[";
    for (const auto& [flag, name] : names) {
        if (s.Contains(flag)) {
            // A size above 1 means something already follows the "[", so a comma goes before the
            // next name.
            out += out.size() > 1 ? std::string(",") + name : std::string(name);
        }
    }
    return out + "]";
}

// Anything that is neither left nor right prints "M". Only the three mapped buttons ever reach the
// handlers, as the side-button case shows.
const char* Text(TMouseButton b) {
    return b == TMouseButton::mbLeft ? "L" : b == TMouseButton::mbRight ? "R" : "M";
}

// The leading space lets the result be appended straight after a name or a flag list.
std::string At(int x, int y) {
    return " " + std::to_string(x) + "," + std::to_string(y);
}

// Sets every event of panel to append a line to log; a wrong Sender is logged too.
void Record(TSDLPanel& panel, std::vector<std::string>& log) {
    // The panel's address is taken as TObject* so it compares with the Sender pointers the
    // handlers receive. who() adds nothing for the right sender, which keeps the expected strings
    // short.
    TObject* self = &panel;
    auto who = [self](TObject* sender) {
        return sender == self ? std::string() : std::string(" (wrong sender)");
    };
    // Every handler captures log by reference. Calling Record again rebinds all of them to a new
    // log, and the log must outlive any event sent while they are set.
    panel.OnClick = [&log, who](TObject* s) { log.push_back("click" + who(s)); };
    panel.OnDblClick = [&log, who](TObject* s) { log.push_back("dblclick" + who(s)); };
    panel.OnMouseEnter = [&log, who](TObject* s) { log.push_back("enter" + who(s)); };
    panel.OnMouseLeave = [&log, who](TObject* s) { log.push_back("leave" + who(s)); };
    panel.OnMouseDown = [&log, who](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        log.push_back(std::string("down ") + Text(b) + " " + Text(sh) + At(x, y) + who(s));
    };
    panel.OnMouseUp = [&log, who](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        log.push_back(std::string("up ") + Text(b) + " " + Text(sh) + At(x, y) + who(s));
    };
    panel.OnMouseMove = [&log, who](TObject* s, TShiftState sh, int x, int y) {
        log.push_back("move " + Text(sh) + At(x, y) + who(s));
    };
    // The handled argument is left untouched, so recording takes no decision about where the wheel
    // event goes next.
    panel.OnMouseWheel = [&log, who](TObject* s, TShiftState sh, int delta, int x, int y, bool&) {
        log.push_back("wheel " + std::to_string(delta) + " " + Text(sh) + At(x, y) + who(s));
    };
}

using EventPtr = std::unique_ptr<QEvent>;

// The same point serves as both local and scene position. button is the button that changed;
// buttons is the set held after the change.
EventPtr Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return std::make_unique<QMouseEvent>(type, QPointF(x, y), QPointF(x, y), button, buttons, mods);
}
// A press lists the pressed button as held. A release (next function) lists none held, which is
// why "up" lines show "[]".
EventPtr Press(int x, int y, Qt::MouseButton b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return Mouse(QEvent::MouseButtonPress, x, y, b, b, mods);
}
EventPtr Release(int x, int y, Qt::MouseButton b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return Mouse(QEvent::MouseButtonRelease, x, y, b, Qt::NoButton, mods);
}
// angle is the angle delta, and its y part is the vertical turn; 120 is one notch. The pixel delta
// is left empty and the event is not inverted.
EventPtr Wheel(int x, int y, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return std::make_unique<QWheelEvent>(QPointF(x, y), QPointF(x, y), QPoint(), angle, Qt::NoButton, mods,
                                         Qt::NoScrollPhase, false);
}

// Each case sends its events synchronously with sendEvent and compares the whole log, so both the
// order and the exact arguments are checked.
TEST_F(QtPanelEventsTest, EventsReachTheirHandlersWithTheirArguments) {
    struct Case {
        const char* name;
        std::vector<EventPtr> events;
        std::vector<std::string> expected;
    };
    std::vector<Case> table;
    // The events are built through a callback because a vector of move-only unique_ptrs cannot
    // come from an initializer list.
    auto add = [&table](const char* name, const std::function<void(std::vector<EventPtr>&)>& make,
                        std::vector<std::string> expected) {
        std::vector<EventPtr> events;
        make(events);
        table.push_back({name, std::move(events), std::move(expected)});
    };
    // The click comes between the press and the release handlers.
    add("left click",
        [](auto& v) {
            v.push_back(Press(10, 20, Qt::LeftButton));
            v.push_back(Release(10, 20, Qt::LeftButton));
        },
        {"down L [Left] 10,20", "click", "up L [] 10,20"});
    // The view is 200 wide (see the resize below), so a release at x 250 is outside it and gives
    // no click.
    add("left press dragged out before the release: no click",
        [](auto& v) {
            v.push_back(Press(10, 20, Qt::LeftButton));
            v.push_back(Mouse(QEvent::MouseMove, 250, 30, Qt::NoButton, Qt::LeftButton));
            v.push_back(Release(250, 30, Qt::LeftButton));
        },
        {"down L [Left] 10,20", "move [Left] 250,30", "up L [] 250,30"});
    // On "down" the state holds the pressed button; on "up" it holds only the modifiers, since no
    // button is held any more.
    add("right button with Shift+Ctrl: no click",
        [](auto& v) {
            v.push_back(Press(5, 6, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier));
            v.push_back(Release(5, 6, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier));
        },
        {"down R [Shift,Ctrl,Right] 5,6", "up R [Shift,Ctrl] 5,6"});
    add("middle button with Alt",
        [](auto& v) {
            v.push_back(Press(1, 2, Qt::MiddleButton, Qt::AltModifier));
            v.push_back(Release(1, 2, Qt::MiddleButton, Qt::AltModifier));
        },
        {"down M [Alt,Middle] 1,2", "up M [Alt] 1,2"});
    // This is the order Qt delivers for a double click: press, release, double-click, release. The
    // double-click event yields OnDblClick followed by a down marked Double, and no second click.
    add("double click: one click, then the double click and a press marked double",
        [](auto& v) {
            v.push_back(Press(7, 8, Qt::LeftButton));
            v.push_back(Release(7, 8, Qt::LeftButton));
            v.push_back(Mouse(QEvent::MouseButtonDblClick, 7, 8, Qt::LeftButton, Qt::LeftButton));
            v.push_back(Release(7, 8, Qt::LeftButton));
        },
        {"down L [Left] 7,8", "click", "up L [] 7,8", "dblclick", "down L [Left,Double] 7,8", "up L [] 7,8"});
    add("hover move with no button",
        [](auto& v) { v.push_back(Mouse(QEvent::MouseMove, 30, 40, Qt::NoButton, Qt::NoButton)); },
        {"move [] 30,40"});
    // The back button maps to no TMouseButton, so neither down nor up is reported.
    add("a side button is not reported",
        [](auto& v) {
            v.push_back(Press(3, 3, Qt::BackButton));
            v.push_back(Release(3, 3, Qt::BackButton));
        },
        {});
    // The angle delta reaches the handler unchanged, sign included: 120 and -240.
    add("wheel away and back with Ctrl",
        [](auto& v) {
            v.push_back(Wheel(50, 60, QPoint(0, 120), Qt::ControlModifier));
            v.push_back(Wheel(50, 61, QPoint(0, -240)));
        },
        {"wheel 120 [Ctrl] 50,60", "wheel -240 [] 50,61"});
    // A turn with only an x part has no vertical delta and is dropped.
    add("a sideways wheel turn is not reported", [](auto& v) { v.push_back(Wheel(1, 1, QPoint(120, 0))); },
        {});
    add("enter and leave",
        [](auto& v) {
            v.push_back(std::make_unique<QEnterEvent>(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4)));
            v.push_back(std::make_unique<QEvent>(QEvent::Leave));
        },
        {"enter", "leave"});

    // The 200x100 size is what puts the drag case's (250,30) outside the view.
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(200, 100);
    // All cases share one view. Each case leaves every button released, so no pressed state
    // carries over into the next case.
    for (const Case& c : table) {
        std::vector<std::string> log;
        Record(view, log);
        for (const EventPtr& e : c.events) {
            QApplication::sendEvent(&view, e.get());
        }
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

// The handler's handled flag becomes the event's accepted flag, and an accepted wheel event is not
// passed on to the parent widget.
TEST_F(QtPanelEventsTest, WheelHandledKeepsTheEventFromTheParent) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    // The same view is reused with a new handler on each pass, so the result cannot come from a
    // default left by the previous pass.
    for (const bool handled : {false, true}) {
        view.OnMouseWheel = [handled](TObject*, TShiftState, int, int, int, bool& h) { h = handled; };
        const EventPtr e = Wheel(1, 1, QPoint(0, 120));
        QApplication::sendEvent(&view, e.get());
        EXPECT_EQ(e->isAccepted(), handled);
    }
}

// A handler exception is caught inside the panel and its text is kept in LastEventError. The
// recorded log shows that the handlers after it still ran.
TEST_F(QtPanelEventsTest, HandlerExceptionsStayInsideThePanel) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(100, 100);
    std::vector<std::string> log;
    Record(view, log);
    // A throwing OnClick must not stop the OnMouseUp that follows it.
    view.OnClick = [](TObject*) { throw std::runtime_error("click failed"); };
    // handled is set before the throw, yet the wheel must come back unaccepted. A thrown value
    // that is not a std::exception gets a generic text.
    view.OnMouseWheel = [](TObject*, TShiftState, int, int, int, bool& handled) {
        handled = true;
        throw 42;
    };
    view.OnMouseEnter = [](TObject*) { throw std::logic_error("enter failed"); };

    const EventPtr press = Press(1, 1, Qt::LeftButton);
    const EventPtr release = Release(1, 1, Qt::LeftButton);
    EXPECT_NO_THROW(QApplication::sendEvent(&view, press.get()));
    EXPECT_NO_THROW(QApplication::sendEvent(&view, release.get()));
    EXPECT_EQ(view.LastEventError(), "click failed");
    EXPECT_EQ(log, (std::vector<std::string>{"down L [Left] 1,1", "up L [] 1,1"}));

    const EventPtr wheel = Wheel(1, 1, QPoint(0, 120));
    EXPECT_NO_THROW(QApplication::sendEvent(&view, wheel.get()));
    EXPECT_FALSE(wheel->isAccepted()) << "a handler that threw did not handle the wheel";
    EXPECT_EQ(view.LastEventError(), "unknown exception in an event handler");

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    EXPECT_NO_THROW(QApplication::sendEvent(&view, &enter));
    EXPECT_EQ(view.LastEventError(), "enter failed");

    // The first resize happens while the view is hidden, the second after show(). Neither may let
    // the exception escape, and the error text is checked after the shown one.
    view.OnResize = [](TObject*) { throw std::runtime_error("resize failed"); };
    EXPECT_NO_THROW(view.resize(120, 80));
    view.show();
    EXPECT_NO_THROW(view.resize(140, 90));
    EXPECT_EQ(view.LastEventError(), "resize failed");
}

// The view is shown before the handler is set. Later resizes then deliver their events at once,
// and the initial size is not recorded.
TEST_F(QtPanelEventsTest, ResizeFiresOncePerSizeChange) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(160, 90);
    view.show();
    std::vector<QSize> seen;
    view.OnResize = [&](TObject* sender) {
        // ASSERT inside the lambda only returns from the lambda, which is fine here because it
        // returns void.
        ASSERT_EQ(sender, static_cast<TObject*>(&view));
        seen.emplace_back(view.Width(), view.Height());
    };
    struct Step {
        std::function<void()> act;
        std::vector<QSize> expected; // everything seen so far
    } steps[] = {
        {[&] { view.resize(320, 180); }, {{320, 180}}},
        {[&] { view.resize(320, 180); }, {{320, 180}}},
        {[&] { view.SetWidth(321); }, {{320, 180}, {321, 180}}},
        {[&] { view.SetHeight(180); }, {{320, 180}, {321, 180}}},
        {[&] { view.setGeometry(10, 10, 321, 180); }, {{320, 180}, {321, 180}}}, // a move only
        {[&] {
             // A synthetic resize whose old and new sizes equal the current size must not fire
             // OnResize again.
             QResizeEvent same(view.size(), view.size());
             QApplication::sendEvent(&view, &same);
         },
         {{320, 180}, {321, 180}}},
        {[&] { view.SetHeight(200); }, {{320, 180}, {321, 180}, {321, 200}}},
    };
    // Each step checks the whole history. A duplicate or missing call is caught at the step that
    // caused it; for example, the repeated 320x180 must leave a single entry.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(seen, steps[i].expected) << "step " << i;
    }
}

// Whether a drop is accepted is decided only by OnDragOver's accept argument. With no handler, or
// with a handler that throws, nothing is accepted.
TEST_F(QtPanelEventsTest, DragOverDecidesWhetherADropIsAccepted) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(100, 100);
    QMimeData data;
    data.setText("movie.mkv");
    auto enter = [&] {
        QDragEnterEvent e(QPoint(10, 11), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
        return e.isAccepted();
    };
    EXPECT_FALSE(enter()) << "without OnDragOver nothing is dropped";

    std::vector<std::string> log;
    bool accept = false;
    view.OnDragOver = [&](TObject* s, QObject*, const QMimeData* d, int x, int y, TDragState st, bool& a) {
        EXPECT_EQ(s, static_cast<TObject*>(&view));
        // The enter and move events are both reported to OnDragOver, told apart by the drag state.
        // That is why the log holds two "enter" lines and one "over" line.
        log.push_back((st == TDragState::dsDragEnter ? "enter " : "over ") +
                      (d ? d->text().toStdString() : "") + At(x, y));
        a = accept;
    };
    view.OnDragDrop = [&](TObject*, QObject*, const QMimeData* d, int x, int y) {
        log.push_back("drop " + d->text().toStdString() + At(x, y));
    };
    // With the handler set but accept still false, the enter is logged and rejected.
    EXPECT_FALSE(enter());
    accept = true;
    EXPECT_TRUE(enter());
    QDragMoveEvent move(QPoint(12, 13), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_TRUE(move.isAccepted());
    // The drop goes to OnDragDrop with the move's position, (12,13).
    QDropEvent drop(QPointF(12, 13), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_EQ(log, (std::vector<std::string>{"enter movie.mkv 10,11", "enter movie.mkv 10,11",
                                             "over movie.mkv 12,13", "drop movie.mkv 12,13"}));

    view.OnDragOver = [](TObject*, QObject*, const QMimeData*, int, int, TDragState, bool&) {
        throw std::runtime_error("drag failed");
    };
    EXPECT_FALSE(enter()) << "a handler that threw accepts nothing";
}

TEST_F(QtPanelEventsTest, PropertiesMapToTheWidget) {
    QWidget parent;
    parent.resize(300, 200);
    auto* view = new TAVSDLView(&parent, TSDLRenderPath::Software);
    parent.show();

    // Visible and Enabled are the panel's own flags.
    parent.setEnabled(false);
    // Enabled() reports the panel's own flag, which stays true while Qt's isEnabled() is false
    // because the parent is disabled.
    EXPECT_TRUE(view->Enabled());
    EXPECT_FALSE(view->isEnabled());
    view->SetEnabled(false);
    parent.setEnabled(true);
    // The panel's own false survives the parent being enabled again.
    EXPECT_FALSE(view->Enabled());
    view->SetEnabled(true);
    parent.hide();
    // Visible() likewise stays true while the hidden parent makes the widget itself not visible.
    EXPECT_TRUE(view->Visible());
    view->SetVisible(false);
    parent.show();
    EXPECT_FALSE(view->Visible());
    EXPECT_FALSE(view->isVisible());
    view->SetVisible(true);

    view->SetCursor(Qt::CrossCursor);
    EXPECT_EQ(view->Cursor(), Qt::CrossCursor);

    // alClient follows the parent's size and a new parent.
    view->SetAlign(TAlign::alClient);
    // alClient sizes the view to the parent's contents rectangle as soon as it is set, not only on
    // the parent's next resize.
    EXPECT_EQ(view->geometry(), parent.contentsRect());
    parent.resize(400, 250);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 400, 250));
    QWidget other;
    other.resize(90, 70);
    // After setParent the view tracks the new parent's size; the old parent's resize below no
    // longer moves it.
    view->setParent(&other);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 90, 70));
    parent.resize(500, 300);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 90, 70)) << "still following the old parent";
    // alNone stops the tracking, so resizing other leaves the last geometry, 90x70, in place.
    view->SetAlign(TAlign::alNone);
    other.resize(60, 50);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 90, 70));
    view->setParent(&parent);

    // The popup menu opens on a context-menu request; a menu deleted elsewhere is forgotten.
    view->SetWidth(100);
    // setParent hides a widget in Qt, so the view is shown again before it can receive
    // context-menu requests.
    view->show();
    // Without a menu the request stays unaccepted and is free to go on to the parent.
    QContextMenuEvent noMenu(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &noMenu);
    EXPECT_FALSE(noMenu.isAccepted());
    auto* menu = new QMenu;
    menu->addAction("Full screen");
    // The menu has no parent and is deleted by the test below. PopupMenu() returning nullptr
    // afterwards shows the view does not keep the deleted pointer.
    view->SetPopupMenu(menu);
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &request);
    EXPECT_TRUE(request.isAccepted());
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    delete menu;
    EXPECT_EQ(view->PopupMenu(), nullptr);
    QContextMenuEvent after(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    // A request after the deletion must not reach the destroyed menu.
    EXPECT_NO_THROW(QApplication::sendEvent(view, &after));
}

} // namespace
} // namespace quorvex
