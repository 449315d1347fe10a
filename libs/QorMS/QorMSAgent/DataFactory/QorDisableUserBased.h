// CQorDisableUserBased: the user-override ticket. The agent shows a request
// code (two random numbers enciphered with the override key); an
// administrator turns it into a ticket with the same key; a ticket that checks
// out is saved as "Token" in the per-user "Settings" section with its time and
// validity, and is read back (and its request code worked out again) at start.
// The key is the one given to SetOverrideKey, else the machine-wide setting
// "agent-user-override-key"; there is no built-in key, so without one every
// ticket operation fails with a log line. No lock: made during set-up on the
// main thread, read afterwards by the interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"

// Name of the per-user value that keeps the ticket.
#define QOR_OVERRIDE_TOKEN_VALUE "Token"
// Machine-wide "Settings" value holding the default override key.
#define QOR_OVERRIDE_KEY_SETTING "agent-user-override-key"
constexpr size_t QOR_OVERRIDE_TOKEN_SIZE = 2048;
constexpr int QOR_OVERRIDE_KEY_BYTES = 4;
constexpr size_t QOR_PASSCODE_HASH_HEX_SIZE = 65;

// The ticket cipher: code is "XXXX-XXXX" (at most 9 characters; "," or a blank
// may stand for "-"), enciphered with RC4 under the first 4 bytes of key. In
// mode 2 the first four output bytes (big-endian) are rotated left by rotation.
// 0 with the two 16-bit results, or -1 with a log line.
[[nodiscard]] int qor_vq_do_crypt(const char *key, const char *code, uint16_t *first, uint16_t *second,
                                  int mode, int rotation);

class CQorDisableUserBased {
public:
    CQorDisableUserBased();
    virtual ~CQorDisableUserBased();
    CQorDisableUserBased(const CQorDisableUserBased &) = delete;
    CQorDisableUserBased &operator=(const CQorDisableUserBased &) = delete;

    // A 16-bit random number with its top bit set, or -1 when the generator fails.
    static int GetRequestRandom();
    // Lower-case hex SHA-256 of the passcode into out (cap >= 65).
    [[nodiscard]] static bool HashPasscode(const char *passcode, char *out, size_t cap);
    // True when the passcode's SHA-256 equals the hex hash, in either case.
    [[nodiscard]] static bool MatchesPasscodeHash(const char *passcode, const char *hexHash);

    [[nodiscard]] bool GenerateRequest(int requestNumber);
    [[nodiscard]] bool RetrieveOldTicket();
    bool NewRequest();
    [[nodiscard]] bool ValidateTicket();
    [[nodiscard]] bool ApplyTicket(const char *ticket);
    bool CountTicketUse();
    bool SaveTicket();

    void SetOverrideKey(const char *key);
    bool IsTicketInForce() const { return m_bTicketInForce; }
    const CString &GetPortal() const { return m_csPortal; }
    const CString &GetRequestCode() const { return m_csRequestCode; }
    int32_t GetRequestNumber() const { return m_nRequestNumber; }
    int32_t GetValidity() const { return m_nValidity; }
    int32_t GetUses() const { return m_nUses; }
    int64_t GetApplied() const { return m_nApplied; }

private:
    // Puts the default key in place when no key was given; false without one.
    bool EnsureKey();
    // Overwrites a text's bytes with a wipe the compiler keeps, then empties it.
    static void WipeText(CString &text);

    CString m_csOverrideKey;
    bool m_bTicketInForce;
    CString m_csPortal;
    CString m_csTicket;
    int32_t m_nRequestNumber;
    int32_t m_nSecondNumber;
    CString m_csRequestCode;
    int32_t m_nUses;
    int32_t m_nValidity;  // minutes
    int64_t m_nApplied;   // seconds since the epoch
};
