// QorVqUICmdInit: the second step of the start-up handshake. vqInitialize
// sends "retrieve-last-state" (the base's default request form); the agent
// replays its last reply, and HandleRespFromVqA tells the main window whether
// that first message belongs to the connect and sign-in flow, passing the
// message on unchanged. A message that does not parse or has no type gives no
// signal, so the next one is read the same way. GUI thread only; no state.
#pragma once

#include <QObject>
#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdInit : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdInit(QObject *parent = nullptr);

    // Sends "retrieve-last-state"; a failed send is only logged.
    void vqInitialize();
    void HandleRespFromVqA(const QString &reply) override;

    // The seven reply types of the connect and sign-in flow (exact match).
    static bool isConnectType(const QString &type);

Q_SIGNALS:
    void initialVqAResponse(bool isConnect, QString response);
};
