// QorVqUIDialog: the common base of the small prompt and notice windows. It
// lays out the product logo at the top left with a large title and a smaller
// message beside it, in a header grid nested first in the outer vertical
// layout; derived classes append their own rows to either layout and report
// their answer only through their own signals, once (QorVqUIPrompt).
#pragma once

#include "QorVqUIPrompt.h"

class QGridLayout;
class QKeyEvent;
class QLabel;
class QVBoxLayout;

class QorVqUIDialog : public QorVqUIPrompt {
    Q_OBJECT
public:
    explicit QorVqUIDialog(QWidget *parent = nullptr);
    ~QorVqUIDialog() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

    QVBoxLayout *m_pLayout;
    QGridLayout *m_pHeader;
    QLabel *m_pLogo;
    QLabel *m_pTitle;
    QLabel *m_pMessage;
};
