// Free functions the GUI's agent link shares: reading a reply's gateway list
// into the gateway map, the SAML result of a sign-in page, base64 texts the
// agent relays, the wording of a remaining login time, and the small readers
// every reply handler uses over a parsed reply (texts, flags, numbers, and the
// parse itself with its masked failure log). GUI thread only; no state.
#pragma once

#include <QString>

#include "QorVqUITypes.h"

class CString;
class ObjDB;
struct qor_obj;

// Empties the map and fills it from the root's "gateway-list"; true when a
// gateway has tunnel "yes".
bool parseGatewayList(const ObjDB &doc, GatewayMap &gateways);
// The text of the page's first HTML comment; false (out untouched) without one.
bool getSamlResponseXml(const QString &page, QString &out);
// Decodes base64 split by line feeds; the byte count, or -1 with an error page
// in out.
int DecodeBase64String(const CString &text, QString &out);
// "NN day(s) remaining", "NN hour(s) remaining" or "NN minute(s) remaining".
QString formatTimeRemaining(quint64 seconds);

// Parses a reply's UTF-8 bytes into doc; on failure logs at level 2 with a
// masked copy of the text, under the caller's name, and returns false.
[[nodiscard]] bool qorParseReply(ObjDB &doc, const QString &text, const char *caller);
// Whether the node has a child with this tag (null node: false).
bool qorHasChild(const qor_obj *node, const char *tag);
// The child's text as UTF-8; def when the child is missing, empty when it has
// no text.
QString qorChildText(const qor_obj *node, const char *tag, const QString &def = QString());
// The child's text is exactly "yes".
bool qorChildYes(const qor_obj *node, const char *tag);
// The same over the document root's children.
bool qorDocHas(const ObjDB &doc, const char *tag);
QString qorDocText(const ObjDB &doc, const char *tag, const QString &def = QString());
bool qorDocYes(const ObjDB &doc, const char *tag);
// A whole base-10 number, or 0 for anything else.
qint64 qorToInt64(const QString &text);
int qorToInt(const QString &text);
