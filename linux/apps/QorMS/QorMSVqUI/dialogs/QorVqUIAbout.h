// QorVqUIAbout: the About box with the product version and, when FIPS-CC mode
// is configured, its state (1 enabled, 2 failed in red; any other value hides
// the line). Created once and only hidden.
#pragma once

#include "QorVqUIDialog.h"

class QLabel;

class QorVqUIAbout : public QorVqUIDialog {
    Q_OBJECT
public:
    explicit QorVqUIAbout(QWidget *parent = nullptr);
    ~QorVqUIAbout() override;

    void setFipsMode(int fipsStatus);

private:
    QLabel *m_pFips;
    int m_nFipsStatus = 0;
};
