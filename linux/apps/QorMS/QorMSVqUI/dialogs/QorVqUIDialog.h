// QorVqUIDialog: the common base of the small prompt and notice windows. It
// lays out the product logo at the top left with a large title and a smaller
// message beside it, in a header grid nested first in the outer vertical
// layout; derived classes append their own rows to either layout and report
// their answer only through their own signals. A prompt answers once:
// takeAnswer is true for its first answer only, and Escape or the window's
// close button before any answer gives cancelled, once.
#pragma once

#include <QDialog>

class QGridLayout;
class QKeyEvent;
class QLabel;
class QVBoxLayout;

class QorVqUIDialog : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIDialog(QWidget *parent = nullptr);
    ~QorVqUIDialog() override;

Q_SIGNALS:
    void cancelled();

public Q_SLOTS:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool takeAnswer();

    QVBoxLayout *m_pLayout;
    QGridLayout *m_pHeader;
    QLabel *m_pLogo;
    QLabel *m_pTitle;
    QLabel *m_pMessage;

private:
    bool m_bAnswerTaken = false;
};
