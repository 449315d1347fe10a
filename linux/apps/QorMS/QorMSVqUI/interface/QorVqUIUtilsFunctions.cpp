/*
 * Turns the agent's replies and encoded pages into plain values for the GUI. A reply is first
 * parsed into an ObjDB, then read through small lookups that replace a missing element with a
 * default; the gateway list is built from the same lookups. The remaining functions stand alone:
 * they cut a response out of an HTML comment, decode base64 text and word a remaining time. No
 * state is kept between calls.
 */
#include "QorVqUIUtilsFunctions.h"

#include <QCoreApplication>
#include <QVector>

#include "CString.h"
#include "ObjDB.h"
#include "qor_base64.h"
#include "qor_debug.h"
#include "qor_mask.h"

bool qorParseReply(ObjDB &doc, const QString &text, const char *caller) {
    const QByteArray bytes = text.toUtf8();
    if (doc.SetDoc(bytes.constData()))
        return true;
    // The level is tested first so that the masking work is done only when the message will be
    // logged; the reply may carry secrets and goes to the log only in masked form.
    if (g_qor_log_level >= QOR_LOG_ERROR) {
        const CString masked = qor_mask_secrets(bytes.constData());
        QOR_ERROR("%s: Failed to SetDoc. Message: %s\n", caller ? caller : "",
                  masked.GetString() ? masked.GetString() : "");
    }
    return false;
}

bool qorHasChild(const qor_obj *node, const char *tag) {
    return node && qor_obj_get_child(node, tag) != nullptr;
}

// The default stands in for a missing element only; one that is present but empty gives an empty
// text.
QString qorChildText(const qor_obj *node, const char *tag, const QString &def) {
    const qor_obj *child = node ? qor_obj_get_child(node, tag) : nullptr;
    if (!child)
        return def;
    return QString::fromUtf8(qor_obj_get_name(child));
}

// The comparison is exact, so "Yes", "true" and a missing element all give false.
bool qorChildYes(const qor_obj *node, const char *tag) {
    return qorChildText(node, tag) == QLatin1String("yes");
}

bool qorDocHas(const ObjDB &doc, const char *tag) {
    return doc.GetObj(tag) != nullptr;
}

QString qorDocText(const ObjDB &doc, const char *tag, const QString &def) {
    const qor_obj *child = doc.GetObj(tag);
    return child ? QString::fromUtf8(qor_obj_get_name(child)) : def;
}

bool qorDocYes(const ObjDB &doc, const char *tag) {
    return qorDocText(doc, tag) == QLatin1String("yes");
}

// The whole text must be a decimal number in range: "30 days" gives 0, not 30.
qint64 qorToInt64(const QString &text) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? v : 0;
}

int qorToInt(const QString &text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

namespace {

GatewayInfo ReadGateway(const qor_obj *gw) {
    GatewayInfo info;
    info.name = qorChildText(gw, "name");
    info.ip = qorChildText(gw, "ip");
    info.passwdExpireDays = qorChildText(gw, "passwd-expire-days");
    info.tunnel = qorChildYes(gw, "tunnel");
    if (info.tunnel) {
        info.loginTime = qorToInt64(qorChildText(gw, "login-time"));
        info.lifetime = qorToInt64(qorChildText(gw, "lifetime"));
    }
    info.auth = qorChildYes(gw, "auth");
    info.internal = qorChildYes(gw, "internal");
    // For these last two flags presence alone counts, whatever the element's text; the flags above
    // need "yes".
    info.manual = qorHasChild(gw, "manual");
    info.preferred = qorHasChild(gw, "preferred");
    return info;
}

}  // namespace

// The result tells whether some gateway has a tunnel, not whether parsing worked: a list without
// tunnels returns false with the map filled. The map is cleared first, so no entries of an earlier
// reply survive a missing list.
bool parseGatewayList(const ObjDB &doc, GatewayMap &gateways) {
    gateways.clear();
    qor_obj *list = doc.GetObj("gateway-list");
    if (!list)
        return false;
    qor_obj_iter *it = qor_obj_iter_construct(list);
    if (!it)
        return false;
    bool anyTunnel = false;
    qor_obj *gw = nullptr;
    while (qor_obj_iter_next_by_tag(it, "gateway", &gw) == 0 && gw) {
        const GatewayInfo info = ReadGateway(gw);
        anyTunnel = anyTunnel || info.tunnel;
        // A later gateway with the same key replaces the earlier one in the map, while anyTunnel
        // still counts both.
        gateways.insert(info.name.isEmpty() ? info.ip : info.name, info);
    }
    qor_obj_iter_destruct(it);
    return anyTunnel;
}

bool getSamlResponseXml(const QString &page, QString &out) {
    static const QString kOpen = QStringLiteral("<!--");
    const int open = page.indexOf(kOpen);
    const int close = page.indexOf(QStringLiteral("-->"));
    if (open < 0 || close < 0)
        return false;
    // In "<html><!--<r/>-->" the marker opens at 6, so start is 10; the close is at 14 and the 4
    // characters "<r/>" are taken.
    const int start = open + kOpen.size();
    // A "-->" inside the opening marker leaves the rest of the page.
    out = close < start ? page.mid(start) : page.mid(start, close - start);
    return true;
}

int DecodeBase64String(const CString &text, QString &out) {
    QByteArray joined(text.GetString() ? text.GetString() : "");
    joined.replace('\n', QByteArray());
    const int n = joined.size();
    // For n = 10 this gives 6 + 1 = 7, the same as 10 * 3 / 4. The extra byte in the buffer is for
    // the terminator.
    const int cap = n / 4 * 3 + (n % 4) * 3 / 4;  // n * 3 / 4 without overflow
    QVector<char> buf(cap + 1, '\0');
    int r = qor_base64_decode(buf.data(), joined.constData(), n);
    if (r < 0) {
        QOR_ERROR("Decode string error\n");
        out = QStringLiteral("<html>Error decode string!</html>");
        return r;
    }
    // The clamp keeps the terminator inside the buffer. The conversion below stops at the first
    // zero byte, so out can be shorter than the returned count.
    if (r > cap)
        r = cap;
    buf[r] = '\0';
    out = QString::fromUtf8(buf.constData());
    return r;
}

// Uses the largest unit that fits and rounds down, padded to two digits: 90000 seconds give "01
// day(s)", 86399 give "23 hour(s)" and 59 give "00 minute(s)".
QString formatTimeRemaining(quint64 seconds) {
    const char *kContext = "QorVqUIUtilsFunctions";
    if (seconds >= 86400)
        return QCoreApplication::translate(kContext, "%1 day(s) remaining")
            .arg(seconds / 86400, 2, 10, QChar('0'));
    if (seconds >= 3600)
        return QCoreApplication::translate(kContext, "%1 hour(s) remaining")
            .arg(seconds / 3600, 2, 10, QChar('0'));
    return QCoreApplication::translate(kContext, "%1 minute(s) remaining")
        .arg(seconds / 60, 2, 10, QChar('0'));
}
