// QorVqUIWelcome: the portal's welcome page (an HTML file the agent names to
// the GUI, shown as rich text) with a "Do not show this again" check box whose
// clicks leave as checkClicked (1 = show again, 0 = do not); changes the
// program makes to the box send nothing. Created once and
// only hidden. Whether the page is shown follows the welcome globals, the
// user's stored choice and DisplayWelcome in the per-user settings file, which
// is only read, never written. Links open through QorVqUILinkPolicy.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

class QorVqUIWelcome : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIWelcome(QWidget *parent = nullptr);

    // Whether the page is to be shown now; loads it when it is.
    [[nodiscard]] bool canDisplayWelcome(bool userChoice, bool fromMenu);
    void setDisplay();
    void determineDisplayWelcome();
    // Whether the page is to be shown, as last worked out.
    [[nodiscard]] bool showFlag() const { return m_bShow; }

Q_SIGNALS:
    void checkClicked(int state);

public Q_SLOTS:
    void onWelcomeStateChanged(int state);

private Q_SLOTS:
    void onLinkActivated(const QString &link);

private:
    bool m_bShow = true;
    QLabel *m_pPage;
    QCheckBox *m_pDoNotShow;
    bool m_bUserChoice = true;
};
