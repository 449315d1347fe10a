// CQorParser: the agent's entry point for service messages (and, later, for
// GUI and command-line requests). handleServiceData parses one deciphered
// message, dispatches it by its "type" through the message-type table to the
// receiver it owns, asks for the announcement reply where the table says so,
// logs a masked copy and wipes the text. The GUI side lives in CQorVqIParser.
//
// Threads: entered from the service reader, the interface thread, the
// command-line queue reader and the socket monitor; every entry takes the
// recursive parser lock for its whole run. Lock order: parser lock, then the
// client mutex, then leaf locks; never call in while holding the client mutex.
#pragma once

#include <atomic>

#include "CString.h"
#include "qor_thread.h"

class CQorClient;
class CQorBaseReceiver;
class CQorFunctionString;
class ObjDB;
struct qor_allocator;

class CQorParser {
public:
    explicit CQorParser(CQorClient *client);
    virtual ~CQorParser();
    CQorParser(const CQorParser &) = delete;
    CQorParser &operator=(const CQorParser &) = delete;

    // Virtual operations in table order; CQorVqIParser replaces the ones whose
    // base bodies are empty.
    virtual void initInstance();
    // One deciphered, NUL-terminated message; overwritten with zeros on return.
    virtual void handleServiceData(char *text);
    // One request from the GUI, the command line or the browser relay. The
    // caller keeps and wipes its buffer; every copy made here is wiped.
    virtual void handleUIData(const char *text);
    // As handleUIData for a request whose sending process is of another user:
    // the source check refuses it whatever its uid (IsOtherUserRequest).
    void handleUIDataOfOtherUser(const char *text);
    virtual void responseToUI(const CString &type);
    virtual void reservedHook() {}
    virtual CString getEmptyText() { return CString(); }
    virtual void HandleSamlModel(ObjDB *doc, const char *raw);
    virtual void HandleWebviewEnforcerException(ObjDB *) {}
    virtual void HandleSamlLogout(ObjDB *doc, const char *raw);
    virtual void HandleHttpsRequest(ObjDB *) {}
    virtual void HandleExtension(ObjDB *) {}
    virtual void HandleClientCertSelect(ObjDB *doc);
    virtual CString getRequestField(ObjDB *request, const char *name);
    [[nodiscard]] virtual bool CheckUIDataSource(ObjDB *request);

    // --- handlers --- (request handlers and their reply builders)
    virtual void handleVqiConnect(ObjDB *request);
    virtual void handleVqiDisconnect(ObjDB *request);
    virtual void handleVqiDisable(ObjDB *request);
    virtual void handleVqiRediscovery(ObjDB *request);
    virtual void handleVqiResubmit(ObjDB *request);
    virtual void handleVqiSet(ObjDB *request);
    virtual void handleVqiShow(ObjDB *request);
    virtual void handleVqiClear(ObjDB *request);
    virtual void handleVqiChallenge(ObjDB *request);
    virtual void handleVqiImportCert(ObjDB *request);
    // --- end handlers ---

    virtual void handleUIDataEx(ObjDB *request, const CString &type);

    // --- handlers ---
    virtual bool respondConnectGtwToUI(const CString &gateway);
    virtual void respondDisconnectToUI(bool flag);
    virtual void respondDisableToUI(int code, const CString &text);
    // --- end handlers ---
    // --- replies ---
    virtual void respondRediscoveryToUI(const CString &error);
    // --- end replies ---
    // --- handlers ---
    virtual void respondResubmitToUI(bool success);
    virtual void respondSetToUI(const CString &error);
    // --- end handlers ---
    // --- replies ---
    virtual void appendGatewayList(CQorFunctionString &reply);
    // --- end replies ---
    // --- handlers ---
    virtual void respondClearToUI(int code, const CString &text);
    // Show-content builders: true when the reply is complete and is sent now.
    virtual bool showStatus(CQorFunctionString &reply);
    virtual bool showDetails(CQorFunctionString &reply);
    virtual bool showStatistics(CQorFunctionString &reply);
    virtual bool showManualGateways(CQorFunctionString &reply);
    virtual bool VqiShowNotification(CQorFunctionString &reply);
    virtual bool showWelcomePage(CQorFunctionString &reply, ObjDB *request);
    virtual bool showConfig(CQorFunctionString &reply);
    virtual bool showSslOnly(CQorFunctionString &reply);
    virtual bool appendConnectedDetails(CQorFunctionString &reply);
    // Non-virtual helpers of the handlers.
    bool matchGateway(const CString &gateway);
    // The service is asked for its status, whose answer goes to the GUI or
    // the command line; with no service link the agent's own status answers.
    void askStatus();
    CString getHipFilePath(bool create);
    bool writeNotificationsPage(CString &path);
    // --- end handlers ---

    virtual CQorBaseReceiver *createReceiver();
    // The hook through which a subclass could rewrite a message before parsing.
    virtual CString prepareServiceText(const char *text) { return CString(text ? text : ""); }

    // Log-copy maskers of the service dispatch (in place).
    static void maskPinSso(CString &text);
    static void cutPostData(CString &text);
    static void removeSecretElement(CString &text, const char *name);

    void Lock() { qor_mutex_lock(&m_lock); }
    void Unlock() { qor_mutex_unlock(&m_lock); }

    void SetClient(CQorClient *client) { m_pClient.store(client); }
    CQorClient *GetClient() const { return m_pClient.load(); }
    CQorBaseReceiver *GetReceiver() const { return m_pReceiver; }
    // Set by the first service message; the record has no member for it yet.
    bool IsServiceDataReceived() const { return m_bServiceDataReceived.load(); }
    int GetShowMode() const { return m_nShowMode.load(); }
    // True while a request of another user's process is handled (parser lock held).
    bool IsOtherUserRequest() const { return m_bOtherUserRequest; }

protected:
    // One row's receiver operations; false when the table names no announcement.
    bool Dispatch(ObjDB *doc, const CString &type, const char *raw);
    bool DispatchSignIn(ObjDB *doc, const CString &type, bool *handled);
    bool DispatchNotices(ObjDB *doc, const CString &type, const char *raw, bool *handled);
    void LogMasked(const CString &type, const char *raw);
    // Rows 1-11 of the request table; false when the type is not one of them.
    bool DispatchRequest(ObjDB *request, const CString &type);

    std::atomic<CQorClient *> m_pClient;
    CQorBaseReceiver *m_pReceiver;
    qor_allocator *m_pAllocator;
    ObjDB *m_pCurrentServiceDoc;
    std::atomic<int> m_nShowMode;
    std::atomic<bool> m_bServiceDataReceived;
    // Working texts of the request handlers.
    CString m_strWorkType;
    CString m_strWorkValue;
    CString m_strWorkError;
    bool m_bOtherUserRequest = false;  // under the parser lock
    qor_mutex_t m_lock;
};
