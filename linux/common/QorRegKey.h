// CQorRegKey: one open section of one of the two XML settings files that stand
// in for a registry: the machine-wide "qorvqs.xml" (read only) and the per-user
// "qorvqa.xml" (kept at mode 0600, it holds saved credentials). A key reads the
// whole file into a private document when it is made, answers reads and takes
// sets on that copy, and writes the file back at destruction when its content
// differs from what was read (the order of values in a section does not count:
// a set moves its value last, so setting the same values again only reorders
// them). The write goes to a temporary file in the same folder that is synced
// and renamed over the original, so a failed write leaves the old file whole.
// The per-user file is opened without following links and used only as a
// regular file of this user; anything else, and a file that cannot be read
// whole, is damaged: it is moved aside ("qorvqa.xml.damaged-XXXXXX") before a
// rewrite replaces it.
// A file above 16 MiB is damaged too, and is not read.
// Section and value names that could not be read back as the same element are
// refused. Every file and document access holds the process-wide registry lock.
// Two keys on one file may live at once: a key whose file was rewritten by
// another since it read it reads the current file again before its rewrite and
// sets on it only the values it set itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "CString.h"
#include "qor_thread.h"

class ObjDB;
class Obj;

// Process-wide recursive lock around every settings-file document access.
extern qor_mutex_t g_qor_reg_mutex;
void qor_reg_lock();
void qor_reg_unlock();

#define QOR_REG_PATH_SIZE 260
#define QOR_REG_VALUE_SIZE 256
#define QOR_REG_BINARY_TEXT_SIZE 2048
// Company and product of every key: the product names the files' root element.
#define QOR_REG_COMPANY "Tamsk"
#define QOR_REG_PRODUCT "Corvane"
#define QOR_REG_SYSTEM_FILE "qorvqs.xml"
#define QOR_REG_USER_FILE "qorvqa.xml"

class CQorRegKey {
public:
    CQorRegKey(const char *company, const char *product, const char *section, bool system);
    ~CQorRegKey();
    CQorRegKey(const CQorRegKey &) = delete;
    CQorRegKey &operator=(const CQorRegKey &) = delete;

    // 0 with the text in out (cut to capacity - 1), -1 when there is none.
    [[nodiscard]] int GetValue(const char *name, char *out, size_t capacity);
    // The text, or the empty text when there is none.
    char *GetValueString(const char *name, char *out, size_t capacity);
    int GetValueInt(const char *name, int defaultValue);
    bool GetValueBool(const char *name);
    // *size: capacity of out on entry, deciphered length on return (0 on failure).
    unsigned char *GetValueBinary(const char *name, unsigned char *out, uint32_t *size);

    int SetValue(const char *name, const char *text);
    int SetValueString(const char *name, const char *text);
    int SetValueInt(const char *name, int number);
    int SetValueBool(const char *name, bool flag);
    int SetValueBinary(const char *name, const unsigned char *bytes, int n);

    // True when the name reads back from the file as the same element.
    static bool IsValidName(const char *name);

private:
    void Open();
    [[nodiscard]] bool OpenSystemFile();
    [[nodiscard]] bool OpenUserFile();
    [[nodiscard]] bool OwnedAsExpected(uid_t owner) const;
    void LoadDocument();
    [[nodiscard]] bool EntryReplaced() const;
    void Reload();
    [[nodiscard]] bool KeepDamaged();
    [[nodiscard]] bool SameAsRead(const char *text, size_t len) const;
    [[nodiscard]] bool WriteBack(const char *text, size_t len);

    CString m_csCompany;
    CString m_csProduct;
    CString m_csSection;
    bool m_bSystem;
    int m_fd;
    ObjDB *m_pDoc;
    Obj *m_pSection;
    bool m_bDirty;
    char *m_pReadText;          // the file as read, when it parsed into m_pDoc (wiped at destruction)
    size_t m_nReadLen;          // bytes read (a NUL byte inside ends the text earlier)
    bool m_bWritable = false;   // per-user key that writes back at destruction
    bool m_bDamaged = false;    // the entry at the path could not be read whole
    bool m_bHaveEntry = false;  // m_entryDev/m_entryIno name the entry found at opening
    dev_t m_entryDev = 0;
    ino_t m_entryIno = 0;
    std::vector<std::string> m_setNames;  // values set through this key, in the order last set
    char m_szPath[QOR_REG_PATH_SIZE];
};

// Removes the per-user settings file's temporary files a killed rewrite left in
// its folder: regular files (not links) of this uid named exactly the file name,
// a dot and six mkstemp characters. Returns how many were removed, -1 when the
// folder cannot be read. Called once at the agent's start-up.
int qor_reg_remove_stale_temporaries();

// Change notification of the registry emulation: not implemented, returns 0.
int qor_reg_NotifyChangeKeyValue();

// Lets the library parts that read machine-wide settings without knowing the
// settings files (FIPS self-test error injection, client-certificate records)
// read them through machine-wide keys. Called once at program start-up.
void qor_reg_install_setting_readers();
