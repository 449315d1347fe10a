/*
 * Asks for gateway details or traffic statistics and passes each answer on as a signal of plain
 * strings. Both requests share the type "show" and differ only in their content element. Replies
 * are told apart by their own type, which names the content.
 */
#include "QorVqUICmdShow.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUIUtilsFunctions.h"

QorVqUICmdShow::QorVqUICmdShow(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csShowCmd;
}

// The content goes in unescaped, so it must be Latin-1 text free of markup; both callers pass
// fixed words.
QString QorVqUICmdShow::buildShowRequest(const char *content) const {
    return QStringLiteral("<request><type>") + m_csRequestType + QStringLiteral("</type>") + getUidElement() +
           QStringLiteral("<content>") + QLatin1String(content) + QStringLiteral("</content></request>");
}

QString QorVqUICmdShow::buildDetailsRequest() const {
    return buildShowRequest("details");
}

QString QorVqUICmdShow::buildStatisticsRequest() const {
    return buildShowRequest("statistics");
}

void QorVqUICmdShow::sendShowDetails() {
    (void)SendCommandToVqA(buildDetailsRequest());
}

void QorVqUICmdShow::sendShowStatistics() {
    (void)SendCommandToVqA(buildStatisticsRequest());
}

void QorVqUICmdShow::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readReply(doc, reply, "QorVqUICmdShow::HandleRespFromVqA", type))
        return;
    // The arguments below follow the signals' parameter order; all are strings, so a swapped pair
    // would still compile.
    const auto text = [&doc](const char *tag) { return qorDocText(doc, tag, QStringLiteral("")); };
    if (type == QLatin1String("details"))
        emit showDetails(text("ipv4"), text("ipv6"), text("gwip"), text("location"), text("protocol"),
                         text("uptime"));
    else if (type == QLatin1String("statistics"))
        emit showStatistics(text("byte-in"), text("byte-out"), text("packet-in"), text("packet-out"),
                            text("packet-in-error"), text("packet-out-error"));
}
