/*
 * Encodes and takes apart URLs and builds the cookie file name and user agent text.
 * GetPortalUserAuthCookieFileName2 encodes the user through UrlEncoding and hands the result to
 * GetPortalUserAuthCookieFileName, which hashes it with the portal, so the two give different
 * names when encoding alters the user. The parsers search plain text and do not validate it.
 * Nothing is remembered between calls.
 */
#include "QorClientUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_md5.h"
#include "qor_osinfo.h"
#include "qor_util.h"

bool UrlEncoding(const char *text, char *out, size_t size) {
    if (!text || !out) {
        QOR_ERROR("UrlEncoding(): incorrect parameter\n");
        return false;
    }
    char *encoded = nullptr;
    // The encoder hands over a new string, which must go back through qor_strfree once it has been
    // copied.
    if (qor_util_url_encode(text, &encoded) != 0 || !encoded) {
        QOR_ERROR("UrlEncoding(): failed to url encode %s\n", text);
        return false;
    }
    // The copy always ends within size bytes; a longer encoding is cut and true is still returned.
    strlcpy(out, encoded, size);
    qor_strfree(encoded);
    return true;
}

CString GetPortalUserAuthCookieFileName(const char *portal, const char *user, const char *directory) {
    CString name;
    if (!portal || !user || !directory) {
        QOR_ERROR("Invalid parameter for GetPortalUserAuthCookieFileName\n");
        return name;
    }
    CString joined;
    joined.Format("%s_%s", portal, user);
    unsigned char digest[16];
    qor_md5_string(joined.GetString(), digest);
    // "%x" without a leading zero: the stored cookie files are named this way.
    char hex[33];
    size_t used = 0;
    // Bytes 0x0a and 0xff add "a" and "ff", so the text varies in length. At most 16 * 2 digits
    // and a NUL are needed, which is the size of hex.
    for (unsigned char b : digest)
        used += static_cast<size_t>(snprintf(hex + used, sizeof(hex) - used, "%x", b));
    name.Format("%s%s_%s.dat", directory, QOR_AUTH_COOKIE_PREFIX, hex);
    QOR_DUMP("Portal user auth cookie file name is %s\n", name.GetString());
    return name;
}

CString GetPortalUserAuthCookieFileName2(const char *portal, const char *user, const char *directory) {
    if (!portal || !user || !directory) {
        QOR_ERROR("Invalid parameter for GetPortalUserAuthCookieFileName2\n");
        return CString();
    }
    char encoded[2048];
    // If encoding fails a name is still made, from the portal and an empty user.
    if (!UrlEncoding(user, encoded, sizeof(encoded)))
        encoded[0] = '\0';
    return GetPortalUserAuthCookieFileName(portal, encoded, directory);
}

CString qor_get_vq_user_agent() {
    char version[128];
    qor_get_version_text(version, sizeof(version));
    qor_os_info info;
    qor_os_info_init(&info);
    const char *os = info.description.GetString() ? info.description.GetString() : "";
    QOR_DUMP("qor_get_vq_user_agent vqVersion ua is %s szOsVersion %s.\n", version, os);
    CString ua;
    ua.Format("QOR Corvane/%s (%s)", version, os);
    // os may point into info, so the release has to wait until the text has been formatted and
    // logged.
    qor_os_info_release(&info);
    QOR_DEBUG("qor_get_vq_user_agent szVqUserAgent ua is %s.\n", ua.GetString());
    return ua;
}

CString GetUrlAfterScheme(const char *url) {
    const char *p = url ? strstr(url, "://") : nullptr;
    return CString(p ? p + 3 : "");
}

CString GetLocationUrl(const char *response) {
    if (!response)
        return CString();
    const char *line = response;
    while (*line) {
        const char *end = strchr(line, '\n');
        size_t len = end ? static_cast<size_t>(end - line) : strlen(line);
        CString text(line, static_cast<int>(len));
        const char *t = text.GetString();
        const char *http = t ? strstr(t, "http") : nullptr;
        if (t && strstr(t, "Location:") && http)
            return CString(http);
        if (!end)
            break;
        line = end + 1;
    }
    return CString();
}

namespace {

// Host up to ':' (then the port up to '/'), else up to '/', else to the end.
void split_host_port(const char *p, int defaultPort, int *port, char *host, size_t hostSize) {
    // For "host:8443/x" the host length is 4 and strtol stops at the slash with 8443. For "host/x"
    // there is no colon, so the default port stays.
    size_t hostLen = strcspn(p, ":/");
    *port = defaultPort;
    if (p[hostLen] == ':')
        *port = static_cast<int>(strtol(p + hostLen + 1, nullptr, 10));
    if (host && hostSize > 0) {
        size_t n = hostLen < hostSize - 1 ? hostLen : hostSize - 1;
        memcpy(host, p, n);
        host[n] = '\0';
    }
}

}  // namespace

void getPortHostFromUrl(const char *url, int *port, char *host, size_t hostSize) {
    if (!url || url[0] == '\0') {
        printf("getPortHostFromUrl  url is empty");
        return;
    }
    if (!port) {
        printf("getPortHostFromUrl  repPort is null");
        return;
    }
    // These values are returned unchanged for a file URL: port 0 and an empty host. The early
    // returns above leave the caller's outputs untouched.
    int p = 0;
    char h[1024] = "";
    if (strncmp(url, "https://", 8) == 0) {
        split_host_port(url + 8, 443, &p, h, sizeof(h));
    } else if (strncmp(url, "http://", 7) == 0) {
        split_host_port(url + 7, 80, &p, h, sizeof(h));
    } else if (strncmp(url, "file:///", 8) == 0) {
        printf("getPortHostFromUrl: url is file");
    } else {
        // Without a known scheme there is no default, so the port is 0 unless the text names one.
        split_host_port(url, 0, &p, h, sizeof(h));
    }
    printf("getPortHostFromUrl: url is %s,  port is %d, host is %s, \n", url, p, h);
    *port = p;
    if (host && hostSize > 0)
        strlcpy(host, h, hostSize);
}
