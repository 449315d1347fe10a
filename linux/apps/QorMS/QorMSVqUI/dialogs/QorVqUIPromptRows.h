// Building blocks shared by the prompts: styled buttons, the labelled entry
// row, the right-aligned button row, and the prompts' default-button rule for
// Return and Enter.
#pragma once

#include <QString>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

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
