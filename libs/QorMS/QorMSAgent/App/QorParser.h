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
class ObjDB;

class CQorParser {
public:
    explicit CQorParser(CQorClient *client);
    virtual ~CQorParser();
    CQorParser(const CQorParser &) = delete;
    CQorParser &operator=(const CQorParser &) = delete;

    virtual void initInstance();
    // One deciphered, NUL-terminated message; overwritten with zeros on return.
    virtual void handleServiceData(char *text);
    virtual void responseToUI(const CString &type);
    virtual void reservedHook() {}
    virtual CString getEmptyText() { return CString(); }
    virtual void HandleSamlModel(ObjDB *doc, const char *raw);
    virtual void HandleWebviewEnforcerException(ObjDB *) {}
    virtual void HandleSamlLogout(ObjDB *doc, const char *raw);
    virtual void HandleHttpsRequest(ObjDB *) {}
    virtual void HandleExtension(ObjDB *) {}
    virtual void HandleClientCertSelect(ObjDB *doc);
    // The hook through which a subclass could rewrite a message before parsing.
    virtual CString prepareServiceText(const char *text) { return CString(text ? text : ""); }
    virtual CQorBaseReceiver *createReceiver();
    virtual void handleVqiChallenge(ObjDB *request);
    virtual void VqiShowNotification(ObjDB *request);

    void Lock() { qor_mutex_lock(&m_lock); }
    void Unlock() { qor_mutex_unlock(&m_lock); }

    void SetClient(CQorClient *client) { m_pClient.store(client); }
    CQorClient *GetClient() const { return m_pClient.load(); }
    CQorBaseReceiver *GetReceiver() const { return m_pReceiver; }
    // Set by the first service message; the record has no member for it yet.
    bool IsServiceDataReceived() const { return m_bServiceDataReceived.load(); }

protected:
    // One row's receiver operations; false when the table names no announcement.
    bool Dispatch(ObjDB *doc, const CString &type, const char *raw);
    bool DispatchSignIn(ObjDB *doc, const CString &type, bool *handled);
    bool DispatchNotices(ObjDB *doc, const CString &type, const char *raw, bool *handled);
    void LogMasked(const CString &type, const char *raw);

    std::atomic<CQorClient *> m_pClient;
    CQorBaseReceiver *m_pReceiver;
    ObjDB *m_pCurrentServiceDoc;
    std::atomic<int> m_nShowMode;
    std::atomic<bool> m_bServiceDataReceived;
    qor_mutex_t m_lock;
};
