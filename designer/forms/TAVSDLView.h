// The video view on a form. At run time it holds a quorvex::TAVSDLView filling it; in the form designer it
// only draws a placeholder. Player names the TAVPlayer of the same window (its object name): the name is
// what forms store, and the player is looked up when the view is shown, when the name changes, or on
// ResolvePlayer().
#pragma once

#include <QPointer>
#include <QWidget>

namespace quorvex {
class TAVSDLView;
}
class TAVPlayer;

class TAVSDLView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Player READ PlayerName WRITE setPlayer)
public:
    // Outside the designer this loads SDL and FFmpeg; throws what the library's loaders throw.
    explicit TAVSDLView(QWidget* parent = nullptr);
    ~TAVSDLView() override;

    // Null in the designer.
    quorvex::TAVSDLView* View() const { return FView; }

    QString PlayerName() const { return FPlayerName; }
    void setPlayer(const QString& value);
    // Binds the view to the TAVPlayer of this window named PlayerName (none when the name is empty or
    // names no player); returns that player or null. A later name change rebinds.
    ::TAVPlayer* ResolvePlayer();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    quorvex::TAVSDLView* FView = nullptr; // child widget, owned by Qt's parent
    QString FPlayerName;
    QPointer<::TAVPlayer> FBound;
};
