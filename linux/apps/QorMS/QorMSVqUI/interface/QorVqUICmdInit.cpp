#include "QorVqUICmdInit.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"

QorVqUICmdInit::QorVqUICmdInit(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csRetrieveLastStateCmd;
}

void QorVqUICmdInit::vqInitialize() {
    if (SendCommandToVqA(GenerateVqACommandString()) <= 0)
        QOR_ERROR("Unable to send Vq Init to VqA\n");
}

bool QorVqUICmdInit::isConnectType(const QString &type) {
    static const char *const kConnectTypes[] = {"user_credential", "saml-pre-login",      "challenge",
                                                "portal",          "invalid_server_cert", "invalid-gateway",
                                                "select_gateway"};
    for (const char *name : kConnectTypes)
        if (type == QLatin1String(name))
            return true;
    return false;
}

void QorVqUICmdInit::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readReply(doc, reply, "QorVqUICmdInit::HandleRespFromVqA", type))
        return;
    emit initialVqAResponse(isConnectType(type), reply);
}
