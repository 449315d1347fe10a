/*
 * Asks the agent to clear the saved credentials and turns its replies into signals. A reply is
 * parsed once and routed by its type; a clear reply is then routed by its state, so a confirmation
 * can arrive either way and both paths end in confirm(). m_bConfirmed links the rounds: it is
 * raised when the agent asks, read when the next request is built and lowered on success. A SAML
 * logout leaves that flag alone: its page is decoded, loaded or handed on, and the received text
 * is sent back.
 */
#include "QorVqUICmdClear.h"

#include <QUrl>
#include <QWebView>

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "QorVqUIWebNetwork.h"
#include "qor_debug.h"
#include "qor_mask.h"

QorVqUICmdClear::QorVqUICmdClear(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csClearCmd;
}

QorVqUICmdClear::~QorVqUICmdClear() {
    delete m_pWebView;
}

QString QorVqUICmdClear::GenerateVqACommandString() {
    // An unconfirmed request leaves the confirmed element out altogether; it is not sent with the
    // value no.
    return QStringLiteral("<request><type>") + m_csRequestType + QStringLiteral("</type>") + getUidElement() +
           (m_bConfirmed ? QStringLiteral("<confirmed>yes</confirmed>") : QString()) +
           QStringLiteral("</request>");
}

void QorVqUICmdClear::sendClear() {
    // Zero and negative returns both count as not sent, and the failure is then reported from
    // here.
    if (SendCommandToVqA(GenerateVqACommandString()) > 0)
        return;
    m_csResultMsg = QStringLiteral("Unable to send command to VqA");
    emit clearCredentialsResult(false, m_csResultMsg);
}

void QorVqUICmdClear::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readStatusReply(doc, reply, "QorVqUICmdClear::HandleRespFromVqA", type))
        return;
    if (type == g_csClearCmd)
        handleClear(doc);
    else if (type == QLatin1String("confirm-required"))
        confirm(doc);
    else if (type == QLatin1String("saml-logout"))
        HandleSamlLogout(doc);
}

void QorVqUICmdClear::confirm(const ObjDB &doc) {
    // Raised before the signal, so a directly connected slot that calls sendClear() already builds
    // the confirmed request.
    m_bConfirmed = true;
    m_csPrompt = qorDocText(doc, "prompt", QStringLiteral(""));
    emit clearCredentialsConfirm(m_csPrompt);
}

void QorVqUICmdClear::handleClear(const ObjDB &doc) {
    if (!qorDocHas(doc, "state")) {
        m_bResult = false;
        m_csResultMsg = QStringLiteral("Cannot find state in response from VqA.");
    } else {
        const QString state = qorDocText(doc, "state");
        if (state == QLatin1String("confirm-required")) {
            confirm(doc);
            // No result is emitted yet, because the clear still waits for the user's answer.
            return;
        }
        m_bResult = state == QLatin1String("success");
        if (m_bResult) {
            m_csResultMsg = QStringLiteral("Saved user credentials removed successfully.");
            // The next sign-out must be asked about again. After a failure the flag keeps its
            // value.
            m_bConfirmed = false;
        } else {
            // "failed", "cannot delete", "signout disabled" and anything new:
            // never the previous result.
            m_csResultMsg =
                QStringLiteral("Clear is fail with error ") + qorDocText(doc, "error", QStringLiteral(""));
        }
    }
    emit clearCredentialsResult(m_bResult, m_csResultMsg);
}

void QorVqUICmdClear::HandleSamlLogout(const ObjDB &doc) {
    m_csSamlLogout = CString(qorDocText(doc, "saml-logout", QStringLiteral("")).toUtf8().constData());
    // A negative return means the text could not be decoded; the page is then neither loaded nor
    // handed on, and the agent gets no answer.
    if (DecodeBase64String(m_csSamlLogout, m_csLogoutPage) < 0) {
        QOR_ERROR("Unable to decode SAML logout\n");
        return;
    }
    if (g_qor_log_level >= QOR_LOG_DEBUG) {
        const CString masked = qor_mask_secrets(m_csLogoutPage.toUtf8().constData());
        QOR_DEBUG("QorVqUICmdClear::HandleSamlLogout logout page %s\n",
                  masked.GetString() ? masked.GetString() : "");
    }
    m_csSamlLogoutMethod = qorDocText(doc, "saml-logout-method", QStringLiteral(""));
    m_nSamlLogoutStatus = qorToInt(qorDocText(doc, "saml-logout-status"));
    // Both settings must hold for the browser to be used; without a status manager the hidden view
    // takes the page.
    if (m_pStatusMgr && m_pStatusMgr->isDefaultBrowser() && m_pStatusMgr->getUseDefaultBrowser()) {
        emit defaultBrowserLogout(m_csSamlLogoutMethod, m_csLogoutPage);
    } else {
        // The view is made once and reused, and guard() is applied before the first page is loaded
        // into it.
        if (!m_pWebView) {
            m_pWebView = new QWebView();
            QorVqUIWebNetwork::guard(m_pWebView->page());
        }
        m_pWebView->setHtml(m_csLogoutPage, QUrl());
    }
    (void)SendCommandToVqA(buildSamlLogoutRequest());
    // close() does not delete the widget, so the pointer stays valid for the next logout.
    if (m_pWebView)
        m_pWebView->close();
}

QString QorVqUICmdClear::buildSamlLogoutRequest() const {
    // The base64 text goes back as it came, not the decoded page.
    const QString text = QString::fromUtf8(m_csSamlLogout.GetString() ? m_csSamlLogout.GetString() : "");
    return QStringLiteral("<request>") + getUidElement() + QStringLiteral("<type>saml-logout</type>") +
           QStringLiteral("<saml-logout-status>") + QString::number(m_nSamlLogoutStatus) +
           QStringLiteral("</saml-logout-status><saml-logout-method>") + escapeXml(m_csSamlLogoutMethod) +
           QStringLiteral("</saml-logout-method><saml-logout>") + escapeXml(text) +
           QStringLiteral("</saml-logout></request>");
}
