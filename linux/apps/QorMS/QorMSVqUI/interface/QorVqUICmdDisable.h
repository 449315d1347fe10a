// QorVqUICmdDisable: the user's request to disable the client (the tray's
// Disconnect, a cancelled SAML sign-in) and the answers to the agent's
// demands for a reason, a passcode or an override ticket. Each answer goes
// in one request of its own: the field is set, the request built and sent,
// and the field (and the request text) overwritten and emptied. The reply
// reader turns the agent's "disable" and "restored-from-disabled" messages
// into signals after the status model has seen them. The agent asks for a
// passcode (or a ticket) in the same words whether none was given yet or the
// one sent was refused: a demand that answers a passcode (a ticket) sent is
// its refusal, which answerRefused says until the next request. GUI thread
// only.
#pragma once

#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdDisable : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdDisable(QObject *parent = nullptr);
    ~QorVqUICmdDisable() override;

    QString GenerateVqACommandString() override;
    void sendDisable();
    void sendDisableReason(const QString &reason);
    void sendDisablePasscode(const QString &passcode);
    void sendDisableTicket(const QString &ticket);

    void HandleRespFromVqA(const QString &reply) override;
    // The last demand refused the passcode or ticket sent before it.
    bool answerRefused() const { return m_bRefused; }

Q_SIGNALS:
    void disableReason();
    void disablePasscode();
    void disableTicket(QString portalName, QString reqNum, QString errMsg);
    void disableResult(bool result, QString resultMsg);
    void disableRestore();

private:
    void sendWith(QString &field, const QString &value);
    void wipeFields();

    // Set only while their request is built.
    QString m_csReason;
    QString m_csPasscode;
    QString m_csTicketNum;
    // What the last request carried; whether the demand that answered it refused it.
    enum class Sent { Other, Passcode, Ticket } m_sent = Sent::Other;
    bool m_bRefused = false;
};
