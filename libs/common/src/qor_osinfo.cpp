/*
 * Reports the operating system and library version as text taken from two global buffers. Each
 * reader works on a local copy that it terminates itself. An info structure is set up with
 * qor_os_info_init, can be refreshed with qor_os_info_fill, and is emptied with
 * qor_os_info_release.
 */
#include "qor_osinfo.h"

#include <cstring>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_util.h"

char g_qor_os_version_text[QOR_OS_VERSION_TEXT_SIZE] = "";
char g_qor_version_text[QOR_VERSION_TEXT_SIZE] = "";

void qor_os_info_init(qor_os_info *info) {
    if (info == nullptr) {
        QOR_ERROR("Invalid parameter for qor_os_info_init\n");
        return;
    }
    info->description.Empty();
    qor_os_info_fill(info);
}

void qor_os_info_fill(qor_os_info *info) {
    if (info == nullptr) {
        QOR_ERROR("Invalid parameter for qor_os_info_fill\n");
        return;
    }
    info->reserved = 0;
    info->osType = QOR_OS_TYPE_LINUX;
    const char *name = qor_util_os_type_name(static_cast<int>(info->osType));
    // The text is bounded by its array even if a writer forgot the NUL.
    char version[QOR_OS_VERSION_TEXT_SIZE];
    memcpy(version, g_qor_os_version_text, sizeof(version));
    version[sizeof(version) - 1] = '\0';
    // A type without a name gives an empty first part, because a null pointer must not reach "%s".
    info->description.Format("%s %s", name != nullptr ? name : "", version);
}

void qor_os_info_release(qor_os_info *info) {
    if (info == nullptr)
        return;
    info->description.Empty();
}

char *qor_get_version_text(char *out, size_t size) {
    if (out == nullptr || size == 0)
        return out;
    char version[QOR_VERSION_TEXT_SIZE];
    memcpy(version, g_qor_version_text, sizeof(version));
    // strlcpy reads its source up to the NUL whatever the size of out, so the copy has to be
    // terminated first.
    version[sizeof(version) - 1] = '\0';
    strlcpy(out, version, size);
    return out;
}

int qor_os_info_supported() {
    return 1;
}
