// QorVqUIHelpDialog: the portal's help page (an HTML file the agent names to
// the GUI) in a read-only text browser. Created once and only hidden. The
// browser follows no link itself: anchors within the page scroll to their
// target, other links go through QorVqUILinkPolicy to the desktop browser, so
// the page cannot make the browser load local files.
#pragma once

#include <QDialog>

class QTextBrowser;
class QUrl;

class QorVqUIHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIHelpDialog(QWidget *parent = nullptr);

    void setDisplay();

private Q_SLOTS:
    void onLinkActivated(const QUrl &link);

private:
    QTextBrowser *m_pBrowser;
};
