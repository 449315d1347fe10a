#include "QorVqUICmdGeneral.h"

#include <utility>

#include <QHash>
#include <QStringList>

#include "ObjDB.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"

namespace {

// Index order is the protocol's: GeneralCmdType indexes this list.
const QStringList kGeneralNames = {
    QStringLiteral("refresh-configuration"),
    QStringLiteral("set-preferred-gateway"),
    QStringLiteral("set_config"),
    QStringLiteral("get_config"),
    QStringLiteral("start-gui"),
    QStringLiteral("fed-mandate-accept"),
    QStringLiteral("saml-response"),
    QStringLiteral("allow-extend-session"),
};

QHash<QString, int> BuildIndex() {
    QHash<QString, int> index;
    for (int i = 0; i < kGeneralNames.size(); ++i)
        index.insert(kGeneralNames.at(i), i);
    return index;
}

const QHash<QString, int> kGeneralIndex = BuildIndex();

QString Element(const char *tag, const QString &value) {
    const QString name = QLatin1String(tag);
    return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name +
           QLatin1Char('>');
}

QString YesNo(bool flag) {
    return flag ? QStringLiteral("yes") : QStringLiteral("no");
}

}  // namespace

QorVqUICmdGeneral::QorVqUICmdGeneral(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = QStringLiteral("general");
}

QString QorVqUICmdGeneral::generalCmdName(GeneralCmdType index) {
    return index >= 0 && index < kGeneralNames.size() ? kGeneralNames.at(index) : QString();
}

bool QorVqUICmdGeneral::sendCmd(GeneralCmdType index, GeneralCmdArgs args) {
    if (SendCommandToVqA(buildGeneralRequest(index, std::move(args))) <= 0) {
        QOR_DEBUG("QorVqUICmdGeneral::sendCmd() fail\n");
        return false;
    }
    return true;
}

QString QorVqUICmdGeneral::buildGeneralRequest(GeneralCmdType index, GeneralCmdArgs args) {
    switch (index) {
        case GENERAL_REFRESH_CONFIGURATION:
        case GENERAL_SET_PREFERRED_GATEWAY:
        case GENERAL_SET_CONFIG:
        case GENERAL_GET_CONFIG:
        case GENERAL_FED_MANDATE_ACCEPT:
            break;
        default:
            return QStringLiteral("<request></request>");
    }
    QString request = QStringLiteral("<request>") + Element("type", generalCmdName(index)) + getUidElement();
    if (index == GENERAL_SET_PREFERRED_GATEWAY)
        request += Element("name", escapeXml(args.name));
    else if (index == GENERAL_SET_CONFIG)
        request += Element("use-ssl-tunnel", YesNo(args.useSslTunnel != 0));
    else if (index == GENERAL_FED_MANDATE_ACCEPT)
        request += Element("accept", YesNo(args.accept));
    return request + QStringLiteral("</request>");
}

void QorVqUICmdGeneral::HandleRespFromVqA(const QString &) {}

void QorVqUICmdGeneral::HandleGeneralRespFromVqA(const QString &message) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readReply(doc, message, "QorVqUICmdGeneral::HandleGeneralRespFromVqA", type))
        return;
    const auto found = kGeneralIndex.constFind(type);
    if (found == kGeneralIndex.constEnd())
        return;
    switch (found.value()) {
        case GENERAL_GET_CONFIG:
            if (m_pStatusMgr)
                m_pStatusMgr->updateConfig(doc);
            else
                QOR_ERROR("QorVqUICmdGeneral::HandleGeneralRespFromVqA: no status manager for get_config\n");
            emit firstGetConfigRcvd();
            break;
        case GENERAL_START_GUI:
            emit startGuiFromCliRcvd();
            break;
        case GENERAL_SAML_RESPONSE:
            if (m_pStatusMgr) {
                QString user = qorDocText(doc, "saml-username");
                if (user.isEmpty())
                    user = qorDocText(doc, "cas-username");
                if (!user.isEmpty()) {
                    QOR_DEBUG("QorVqUICmdGeneral::HandleGeneralRespFromVqA() setUserName %s\n",
                              user.toUtf8().constData());
                    m_pStatusMgr->setUsername(user);
                }
            }
            emit samlResponse();
            break;
        case GENERAL_ALLOW_EXTEND_SESSION: {
            const bool allow = qorDocText(doc, "allow-extend-session") == QLatin1String("yes");
            QString notification = qorDocText(doc, "error-must-show", QStringLiteral(""));
            emit sessionExtension(allow, notification);
            break;
        }
        default:
            break;  // the answers to the other requests end here
    }
}

void QorVqUICmdGeneral::onRequestSessionExtension() {
    const QString request = QStringLiteral("<request>") +
                            Element("type", kGeneralNames.at(GENERAL_ALLOW_EXTEND_SESSION)) +
                            getUidElement() + QStringLiteral("</request>");
    if (SendCommandToVqA(request) <= 0)
        QOR_DEBUG("QorVqUICmdGeneral::sendSessionExtension: Failed to end to VqA\n");
}
