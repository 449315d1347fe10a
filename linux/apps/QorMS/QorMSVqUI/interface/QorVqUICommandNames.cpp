/*
 * Defines the shared strings once for the whole GUI. The header's extern declarations must be seen
 * here, because a namespace-scope const is otherwise local to its source file and other users
 * would fail to link.
 */
#include "QorVqUICommandNames.h"

const QString g_csCaptivePortalUrl = QStringLiteral("http://captive.apple.com/hotspot-detect.html");
const QString g_csVqaHost = QStringLiteral("127.0.0.1");
const QString g_csClearCmd = QStringLiteral("clear");
const QString g_csCollectLogCmd = QStringLiteral("collect-log");
const QString g_csConnectCmd = QStringLiteral("connect");
const QString g_csDisableCmd = QStringLiteral("disable");
const QString g_csDisconnectCmd = QStringLiteral("disconnect");
const QString g_csHelpCmd = QStringLiteral("help");
const QString g_csImportCertCmd = QStringLiteral("import-certificate");
const QString g_csQuitCmd = QStringLiteral("quit");
const QString g_csRediscoveryCmd = QStringLiteral("rediscovery");
const QString g_csResubmitCmd = QStringLiteral("resubmit");
const QString g_csSetCmd = QStringLiteral("set");
const QString g_csShowCmd = QStringLiteral("show");
const QString g_csRetrieveLastStateCmd = QStringLiteral("retrieve-last-state");
// Equal to g_csShowCmd, so the type alone cannot tell these requests apart; their content element
// does.
const QString g_csWelcomePageCmd = QStringLiteral("show");
