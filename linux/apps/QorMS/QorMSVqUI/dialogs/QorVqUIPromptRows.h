// Building blocks shared by the prompts: styled buttons, the labelled entry
// row, the right-aligned button row, the scrolling text of outside messages,
// and the prompts' default-button rule for Return and Enter.
#pragma once

#include <QScrollArea>
#include <QString>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLayout;
class QPushButton;
class QWidget;

// A word-wrapped label in a frameless scroll area: as tall as the label is
// for the width it gets, up to a limit (none at first) past which the text
// scrolls, so that the fields and buttons beside it stay in view.
// qorFitScrollingText sets the limits of a window's texts. It takes no Tab
// stop, yet the keys scroll it from anywhere in its window while it has more
// to show: Page Up and Page Down, Ctrl+Home and Ctrl+End, Up and Down. A
// widget that uses those keys itself (a combo, a spin box, a list or a
// multi-line text) keeps them; a line edit and a button do not use them.
class QorVqUIScrollingText : public QScrollArea {
    Q_OBJECT
public:
    // Shows the label once takeLabel runs (qorScrollingText: after the area
    // has taken the label's place in its layout).
    explicit QorVqUIScrollingText(QLabel *label, QWidget *parent = nullptr);
    ~QorVqUIScrollingText() override;
    void takeLabel();

    QLabel *label() const { return m_pLabel; }
    int limit() const { return m_nLimit; }
    void setLimit(int height);
    // The whole text's height at this width of the area.
    int textHeight(int width) const;
    // The least limit worth setting: three lines of the text.
    int leastHeight() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Scrolls for a key pressed in target, a widget of this text's window;
    // false when the key is not one of the text's or target keeps it.
    bool scrollByKey(const QWidget *target, const QKeyEvent *event);

private:
    QLabel *m_pLabel;
    int m_nLimit;
    QObject *m_pKeys;  // the application's key filter of this text
};

// Puts the label, word-wrapped, in a scrolling text that takes its place in
// the layout (cell, span and visibility) and fills it.
QorVqUIScrollingText *qorScrollingText(QLabel *label, QLayout *layout);
// Lowers the limits of the window's scrolling texts, the tallest first and
// none below its least height, until the window's layout needs no more than
// height at the window's width. The height it then needs; -1 for a window
// without a layout or a scrolling text, which is left as it is.
int qorFitScrollingText(QWidget *window, int height);

// A push button with the given style sheet (g_csPrimaryStyle or g_csSecondaryStyle).
QPushButton *qorPromptButton(const QString &text, const QString &style, QWidget *parent);
// The label right-aligned with stretch 1, then the value with stretch 2.
QHBoxLayout *qorLabelledRow(QLabel *label, QWidget *value);
// A stretch, then the cancelling and the accepting button, both aligned right.
QHBoxLayout *qorButtonRow(QPushButton *cancel, QPushButton *accept);

enum class PromptKey { Other, Accept, Cancel };
// Return or Enter cancels while the cancelling button (may be null) has focus
// and accepts otherwise; any other key is Other, for QDialog to handle.
PromptKey qorPromptKey(const QKeyEvent *event, const QWidget *cancel);

// The default-button rule applied to prompt: runs its cancelling or accepting
// slot for Return and Enter; false for any other key.
template <typename Prompt>
bool qorDefaultButtonKey(const QKeyEvent *event, const QWidget *cancel, Prompt *prompt,
                         void (Prompt::*onAccept)(), void (Prompt::*onCancel)()) {
    const PromptKey key = qorPromptKey(event, cancel);
    if (key == PromptKey::Other)
        return false;
    (prompt->*(key == PromptKey::Cancel ? onCancel : onAccept))();
    return true;
}
