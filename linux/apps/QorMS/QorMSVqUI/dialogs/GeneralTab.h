// GeneralTab: the settings window's first tab. It shows the signed-in account
// with a Sign Out button, the portal address, and a "Connect with SSL Only"
// check box that appears only when the portal lets the user choose. The
// status model drives it through signals the settings window connects; every
// setter may be called at any time. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class GeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit GeneralTab(QWidget *parent = nullptr);

    // The portal edit's text, trimmed, inner white space collapsed to one blank.
    [[nodiscard]] QString getPortal() const;
    void setPortal(const QString &portal);
    void setPortalEditable(bool canChangePortal);
    [[nodiscard]] QString getAccount() const;
    [[nodiscard]] int getSslOnlySelection() const { return m_nSslOnlySelection; }
    [[nodiscard]] bool isLocalSslEnabled() const { return m_bLocalSslEnabled; }

public Q_SLOTS:
    void setAccount(const QString &user, bool enableSignOut);
    void clearAccount();
    // 0 or 1: the check box and its caption hidden; 2: shown, checked as
    // localSslEnabled says; other values are only stored.
    void setSslOnlySelection(int sslOnlySelection, bool localSslEnabled);

Q_SIGNALS:
    void signOut();
    void sslCheckClicked(bool val);

private Q_SLOTS:
    void onSslSelectionChanged(int val);

private:
    QLabel *m_pAccount;
    QPushButton *m_pSignOut;
    QLineEdit *m_pPortal;
    QCheckBox *m_pSslOnly;
    QLabel *m_pSslCaption;
    int m_nSslOnlySelection = 0;
    bool m_bLocalSslEnabled = false;
};
