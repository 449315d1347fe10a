// The command names every part of the GUI shares: the request types of the
// command objects, the agent's loopback address and the captive-portal page
// opened when the agent names none. Built before main runs; never changed.
#pragma once

#include <QString>

extern const QString g_csCaptivePortalUrl;      // "http://<detection host>/hotspot-detect.html"
extern const QString g_csVqaHost;               // "127.0.0.1"
extern const QString g_csClearCmd;              // "clear"
extern const QString g_csCollectLogCmd;         // "collect-log"
extern const QString g_csConnectCmd;            // "connect"
extern const QString g_csDisableCmd;            // "disable"
extern const QString g_csDisconnectCmd;         // "disconnect"
extern const QString g_csHelpCmd;               // "help"
extern const QString g_csImportCertCmd;         // "import-certificate"
extern const QString g_csQuitCmd;               // "quit"
extern const QString g_csRediscoveryCmd;        // "rediscovery"
extern const QString g_csResubmitCmd;           // "resubmit"
extern const QString g_csSetCmd;                // "set"
extern const QString g_csShowCmd;               // "show"
extern const QString g_csRetrieveLastStateCmd;  // "retrieve-last-state"
extern const QString g_csWelcomePageCmd;        // "show", as the show command
