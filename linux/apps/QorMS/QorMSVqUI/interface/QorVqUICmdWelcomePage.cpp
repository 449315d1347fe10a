/*
 * Requests the welcome-page settings, sends the user's display choice, and copies an accepted
 * reply into shared globals and m_bDisplay. Both requests come from requestWith, the update adding
 * one element. The globals keep their earlier values until a reply of type "welcome-page" arrives.
 */
#include "QorVqUICmdWelcomePage.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"

namespace {

// A location the agent names, or a null string for none (missing, empty, "NA").
QString Location(const ObjDB &doc, const char *tag) {
    const QString text = qorDocText(doc, tag);
    // The null result matters: HandleRespFromVqA tests isNull, so an empty but non-null string
    // would count as a page to display.
    return text.isEmpty() || text == QLatin1String("NA") ? QString() : text;
}

// Only "1" lets the user turn the page off; anything else, or no element, does not.
bool AllowHide(const ObjDB &doc) {
    return qorDocText(doc, "allow-hide-welcome") == QLatin1String("1");
}

}  // namespace

QorVqUICmdWelcomePage::QorVqUICmdWelcomePage(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csWelcomePageCmd;
}

QString QorVqUICmdWelcomePage::requestWith(const QString &extra) {
    return QStringLiteral("<request><type>") + m_csRequestType + QStringLiteral("</type>") + getUidElement() +
           QStringLiteral("<content>welcome-page</content>") + extra + QStringLiteral("</request>");
}

QString QorVqUICmdWelcomePage::GenerateVqACommandString() {
    return requestWith(QString());
}

// Any nonzero value is sent as 1, so 5 and 1 give the same request.
QString QorVqUICmdWelcomePage::buildUpdateRequest(int display) {
    return requestWith(display ? QStringLiteral("<display-welcome>1</display-welcome>")
                               : QStringLiteral("<display-welcome>0</display-welcome>"));
}

// True means only that the request went out; the settings arrive later with the reply.
bool QorVqUICmdWelcomePage::sendCmd() {
    if (SendCommandToVqA(GenerateVqACommandString()) <= 0) {
        QOR_DEBUG("QorVqUICmdWelcomePage::sendCmd() fail\n");
        return false;
    }
    return true;
}

void QorVqUICmdWelcomePage::sendUpdate(int display) {
    if (SendCommandToVqA(buildUpdateRequest(display)) <= 0)
        QOR_DEBUG("QorVqUICmdWelcomePage::sendUpdate fail\n");
}

void QorVqUICmdWelcomePage::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readReply(doc, reply, "QorVqUICmdWelcomePage::HandleRespFromVqA", type) ||
        type != QLatin1String("welcome-page"))
        return;
    g_bAllowHideWelcome = AllowHide(doc);
    g_csWelcomeLocation = Location(doc, "location");
    // This says whether a page exists, while m_bDisplay holds the choice to see it.
    g_bDisplayWelcome = !g_csWelcomeLocation.isNull();
    const QString display = qorDocText(doc, "display-welcome");
    // Without a display-welcome value the earlier choice stands; "1" sets it and any other text,
    // such as "0", clears it.
    if (!display.isEmpty())
        m_bDisplay = display == QLatin1String("1");
    g_csHelpLocation = Location(doc, "location-help");
}

// A reply that is turned down still returns the flag from before, which is false at first.
bool QorVqUICmdWelcomePage::HandleWelcomeRespFromVqA(const QString &reply) {
    HandleRespFromVqA(reply);
    return m_bDisplay;
}
