// QorVqUICmdWelcomePage: asks the agent for the portal's welcome and help
// pages ("show" with content "welcome-page"), stores the user's choice to see
// the welcome page again, and reads the answer into the process-wide welcome
// and help values of QorVqUIGlobals.h. The allow-hide flag is read from
// "allow-hide-welcome" or, when that is missing, from the agent's own name
// for the setting, "enable-do-not-display-this-welcome-page-again". No
// signals: HandleWelcomeRespFromVqA returns the display flag. GUI thread only.
#pragma once

#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdWelcomePage : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdWelcomePage(QObject *parent = nullptr);

    QString GenerateVqACommandString() override;
    // False when nothing was sent.
    bool sendCmd();
    QString buildUpdateRequest(int display);
    void sendUpdate(int display);

    void HandleRespFromVqA(const QString &reply) override;
    bool HandleWelcomeRespFromVqA(const QString &reply);
    bool displayFlag() const { return m_bDisplay; }

private:
    QString requestWith(const QString &extra);

    bool m_bDisplay = false;
};
