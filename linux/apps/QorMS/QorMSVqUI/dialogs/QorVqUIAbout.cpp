#include "QorVqUIAbout.h"

#include <QGridLayout>
#include <QLabel>

#include "QorVqUIReadablePalette.h"
#include "QorVqUIFontScale.h"
#include "QorVqUIStatusMgr.h"

QorVqUIAbout::QorVqUIAbout(QWidget *parent) : QorVqUIDialog(parent) {
    setWindowTitle("About Corvane");
    setFixedSize(500, 150);

    m_pTitle->setText(tr("Corvane"));
    m_pMessage->setWordWrap(false);
    m_pMessage->setTextFormat(Qt::PlainText);
    // Version 6.2.6-318; %5 is the copyright years.
    m_pMessage->setText(QString::fromUtf8("Corvane: %1.%2.%3-%4\nCopyright \u00a9 %5 Tamsk.")
                            .arg(6)
                            .arg(2)
                            .arg(6)
                            .arg(318)
                            .arg(QStringLiteral("2009-2026")));

    m_pFips = new QLabel(this);
    m_pFips->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    qorScaleFont(m_pFips, 12);
    m_pHeader->addWidget(m_pFips, 2, 1, 1, 5, Qt::AlignLeft | Qt::AlignTop);

    // Changing the flags hides a window already on show, so this belongs in the constructor.
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
}

QorVqUIAbout::~QorVqUIAbout() = default;

// Status 1 shows the enabled text and kFipsInitFailed the failure text in the error colour; other
// values hide the label.
void QorVqUIAbout::setFipsMode(int fipsStatus) {
    m_nFipsStatus = fipsStatus;
    if (fipsStatus == 1) {
        m_pFips->setText("FIPS-CC Mode Enabled");
        m_pFips->show();
    } else if (fipsStatus == QorVqUIStatusMgr::kFipsInitFailed) {
        m_pFips->setStyleSheet(qorErrorStyle(m_pFips));
        m_pFips->setText("FIPS-CC Mode Failed");
        m_pFips->show();
    } else {
        m_pFips->hide();
    }
}
