// QorVqUICmdBase: the abstract base of the GUI's command objects, one per
// request family. It holds the request type, the reply allocator every reply
// document of the object is parsed over, the result text handed out with the
// result signals, and the socket and status manager (not owned) given by
// setSocketAndStatusMgr. Subclasses build their request in
// GenerateVqACommandString, send it through SendCommandToVqA (a result of 0
// or less means not sent) and turn replies into signals in HandleRespFromVqA
// (reading it with readReply or readStatusReply). GUI thread only.
#pragma once

#include <QObject>
#include <QString>

class ObjDB;
class QorVqUISocket;
class QorVqUIStatusMgr;
struct qor_allocator;

class QorVqUICmdBase : public QObject {
    Q_OBJECT
public:
    explicit QorVqUICmdBase(QObject *parent = nullptr);
    ~QorVqUICmdBase() override;
    QorVqUICmdBase(const QorVqUICmdBase &) = delete;
    QorVqUICmdBase &operator=(const QorVqUICmdBase &) = delete;

    virtual void setSocketAndStatusMgr(QorVqUISocket *socket, QorVqUIStatusMgr *statusMgr);
    // Parses the agent's whole reply text and emits the subclass's signals.
    virtual void HandleRespFromVqA(const QString &reply) = 0;
    // "<request><type>TYPE</type><uid>UID</uid></request>" by default.
    virtual QString GenerateVqACommandString();
    // Sends one request: -1 when nothing was written (no socket, or the link
    // is down: that fails at once), else the socket's result.
    virtual int SendCommandToVqA(const QString &request);

    // The five XML entities, the ampersand first.
    static QString escapeXml(const QString &text);
    // "<uid>" getuid() "</uid>".
    static QString getUidElement();

    const QString &requestType() const { return m_csRequestType; }
    const QString &resultMessage() const { return m_csResultMsg; }

protected:
    // Parses the reply into doc (built over m_pAllocator) and reads its type:
    // false when it does not parse or has no type.
    [[nodiscard]] bool readReply(ObjDB &doc, const QString &reply, const char *caller, QString &type);
    // As readReply, handing every parsed reply (with a type or not) to the
    // status manager first.
    [[nodiscard]] bool readStatusReply(ObjDB &doc, const QString &reply, const char *caller, QString &type);

    QString m_csRequestType;
    qor_allocator *m_pAllocator = nullptr;  // owned
    QString m_csResultMsg;
    QorVqUISocket *m_pSocket = nullptr;        // not owned
    QorVqUIStatusMgr *m_pStatusMgr = nullptr;  // not owned
};
