// QorVqUIPrompt: the base of every prompt, holding its one answer-once flag.
// takeAnswer is true for the prompt's first answer only; Escape or the
// window's close button before any answer gives cancelled, once, and the
// closing that follows an answer gives nothing. A window made once and shown
// again for each question (askAgain in its showing) answers once per showing.
// GUI thread only.
#pragma once

#include <QDialog>

class QorVqUIPrompt : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIPrompt(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

Q_SIGNALS:
    void cancelled();

public Q_SLOTS:
    void reject() override;

protected:
    bool takeAnswer();
    [[nodiscard]] bool isAnswered() const { return m_bAnswered; }
    void askAgain() { m_bAnswered = false; }

private:
    bool m_bAnswered = false;
};
