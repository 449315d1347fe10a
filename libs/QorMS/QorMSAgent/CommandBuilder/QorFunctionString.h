// CQorFunctionString: builds the flat XML documents the agent sends, one root
// element holding a run of text elements (requests to the service, replies of
// the interface link). Each insertion goes in front of the last closing root
// tag, so the document is complete at every step. AddElement takes plain text
// and XML-escapes it exactly once; AppendRawXml takes XML that its owner built
// and inserts it unchanged. Every text the builder replaces or releases is
// wiped first, since documents carry secrets. One thread at a time.
#pragma once

#include <cstdint>

#include "CString.h"
#include "QorARString.h"

class CQorCommand;

class CQorFunctionString {
public:
    CQorFunctionString();
    virtual ~CQorFunctionString();
    CQorFunctionString(const CQorFunctionString &) = delete;
    CQorFunctionString &operator=(const CQorFunctionString &) = delete;

    // "<request></request>"; capacity above 0 reserves that many bytes.
    void InitRequest(int capacity);
    // Replaces the document by the empty element of that name.
    void SetRootElement(const char *name);
    // False (with a log line) when the document has no closing root tag.
    bool AddElement(const char *name, const char *value);
    bool AddElementUInt(const char *name, uint32_t number);
    bool AppendRawXml(const char *fragment);
    // Prepares "<element attribute=value" in the first scratch text only.
    void AddAttribute(const char *element, const char *attribute, const char *value);
    void Clear();

    const CQorARString &GetDocument() const { return m_csDocument; }
    operator const CString &() const { return m_csDocument; }
    const char *GetString() const { return m_csDocument.GetString(); }
    const CString &GetRootElement() const { return m_csRoot; }

    // Fixed requests on an initialised document; values are plain text.
    void BuildStatusRequest();
    void BuildConnectRequest();
    void BuildDisconnectRequest();
    void BuildHelloRequest();
    void BuildInvalidGatewayRequest(const char *user, const char *password, const char *gateway, bool manual);
    void BuildSwitchOffRequest(const char *user, const char *pid);
    // Reads pwd and user through the owner's configuration manager.
    void BuildDisableRequest(const char *reason);

    void SetOwner(CQorCommand *owner) { m_pOwner = owner; }
    CQorCommand *GetOwner() const { return m_pOwner; }

private:
    // Splices the first scratch text in front of the last closing root tag.
    bool InsertScratch();

    CQorARString m_csDocument;
    CQorARString m_csScratch1;
    CQorARString m_csScratch2;
    CString m_csRoot;
    CQorCommand *m_pOwner = nullptr;
};

// Plain text with the five XML entities, on a copy (the caller wipes it).
CQorARString qor_request_escape(const char *text);
// "#" followed by the secret, escaped: the form a password takes in a request.
CQorARString qor_request_secret(const char *secret);
// The concatenation of the texts, built in one exact-size buffer (no
// reallocation leaves a copy of a secret behind).
CQorARString qor_request_join(const char *a, const char *b, const char *c = nullptr, const char *d = nullptr,
                              const char *e = nullptr);
