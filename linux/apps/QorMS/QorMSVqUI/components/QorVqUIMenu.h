// QorVqUIMenu: the icon menu of the main window's title bar. A QMenu whose
// title is an icon that follows a small state machine: normal, pressed while
// the popup is open, and disabled while the window shows a view in which the
// menu must not be used. Each move into the pressed state emits menuActive
// once, so the owner can refresh which actions are visible before the popup
// shows. Entering the state the menu is already in does nothing. A popup
// closed any other way (Escape, focus lost) also returns to normal, so the
// next opening emits menuActive again. A redraw of the owner's view keeps an
// open popup open while the actions it shows stay the same. Once attached to
// its menu bar, the menu is reached by keys: the bar is the window's last Tab
// stop (while the menu may be used; only Tab gives it the focus) that Space,
// Return and Down open, F10 opens it from
// anywhere in the window, and both carry the name "Menu" for screen readers;
// the popup's own keys move inside it and Escape closes it. A closed popup
// gives the focus back to the widget that had it before it opened (the bar
// itself when Tab had brought it there), and leaves the bar no current item:
// Tab goes on along the window's order. GUI thread only.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

class QAction;
class QEvent;
class QFocusEvent;
class QKeyEvent;
class QMenuBar;
class QMouseEvent;

class QorVqUIMenu : public QMenu {
    Q_OBJECT
public:
    enum State { Normal = 1, Pressed = 2, Disabled = 3 };

    explicit QorVqUIMenu(QWidget *parent = nullptr);
    ~QorVqUIMenu() override;

    void setNormalState();
    void setPressedState();
    void setDisabledState();
    // The owner draws its view anew: a closed menu returns to normal now. An
    // open one stays open; once the view is drawn, menuActive lets the owner
    // refresh the actions, and the popup closes (normal state) only when that
    // changed which actions it shows.
    void keepOpenAcrossRedraw();
    int state() const { return m_nState; }
    // Gives the menu, already added to `bar`, its keys in `window`.
    void attachKeys(QMenuBar *bar, QWidget *window);
    // Opens the popup from the bar with its first shown action current, as
    // F10 does; nothing while the menu is disabled or open.
    void openFromKeys();

    // Resource image of each state.
    static QString imagePath(int state);

Q_SIGNALS:
    void menuActive();

public Q_SLOTS:
    void onShowMenu();
    void onHovered(QAction *action);
    void onTriggered(QAction *action);

private Q_SLOTS:
    void onHideMenu();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showImage(int state);
    QList<QAction *> shownActions() const;
    void enterState(int state);
    void noteFocus(QWidget *bar, const QFocusEvent *event);

    bool m_bHovered = false;
    int m_nState = Normal;
    QPixmap m_pixmap;
    QIcon m_icon;
    QPointer<QMenuBar> m_pBar;
    // The same bar for the event filter, which also sees it while it is being
    // destroyed (no longer a QMenuBar then): compared, never cast.
    const QObject *m_pBarObject = nullptr;
    bool m_bFocusChosen = false;  // the bar's focus came from the user
    bool m_bTabKeyDown = false;   // a Tab key is being handled
};
