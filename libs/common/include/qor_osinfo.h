// OS description record and the two process-wide version texts. The OS
// version text is matched by the distribution path lookups; the program's
// version text goes into the user agent. Nothing fills either text at present,
// so both are empty and the description is "Linux" and one blank. The texts
// are written, if ever, once at start-up before other threads read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"

constexpr size_t QOR_OS_VERSION_TEXT_SIZE = 260;
constexpr size_t QOR_VERSION_TEXT_SIZE = 128;
// OS type number of Linux in the library's OS type table.
constexpr uint32_t QOR_OS_TYPE_LINUX = 21;

// Process-wide OS version text (at most 259 characters) and program version
// text (at most 127 characters); both NUL-terminated, empty by default.
extern char g_qor_os_version_text[QOR_OS_VERSION_TEXT_SIZE];
extern char g_qor_version_text[QOR_VERSION_TEXT_SIZE];

struct qor_os_info {
    uint32_t reserved;  // always 0
    uint32_t osType;    // QOR_OS_TYPE_LINUX once filled
    CString description;
};

void qor_os_info_init(qor_os_info *info);
void qor_os_info_fill(qor_os_info *info);
void qor_os_info_release(qor_os_info *info);

// Copies the program's version text into out, cut to size - 1 characters and
// terminated; a null out or a size of 0 writes nothing. Returns out.
char *qor_get_version_text(char *out, size_t size);
// Query kept for the library's interface; always 1.
int qor_os_info_supported();
