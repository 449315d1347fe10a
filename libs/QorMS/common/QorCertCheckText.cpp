// Validity period of a certificate and its log and identity texts.
#include "QorCertCheck.h"

#include <cstring>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "qor_debug.h"

namespace {

// Room for one printed name and its NUL; the helpers that fill buffers of this size cut a longer
// name instead of failing.
constexpr int kNameTextSize = 1024;

// One-line form of a name, at most size - 1 characters: 1, 0 when it cannot
// be printed, -1 when no memory buffer could be made.
int NameOneLine(const X509_NAME *name, char *out, int size) {
    // Ended before anything can fail, so out is a valid empty string even on the -1 return.
    out[0] = '\0';
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return -1;
    // A null name skips the print and ends as 0, just like a failed print. A name that prints
    // nothing still counts as printed.
    bool ok = name != nullptr && X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE) >= 0;
    int length = ok ? BIO_read(bio, out, size - 1) : 0;
    // BIO_read writes no NUL and gives zero or less when the BIO is empty, so the index is held at
    // 0 or above. With size 1024 at most 1023 characters are read, which leaves the last byte for
    // the NUL.
    out[length > 0 ? length : 0] = '\0';
    BIO_free(bio);
    return ok ? 1 : 0;
}

// Common name of a name into out as "%.*s"-safe text; the texts name what is missing.
bool CommonName(X509_NAME *name, char *out, size_t size, const char *noEntry, const char *noData) {
    // The search begins before the first entry, so the first common name wins when there are
    // several. A null name takes the same exit as a name without one.
    int index = name != nullptr ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    if (index < 0) {
        QOR_DEBUG("Cannot get CN index\n");
        return false;
    }
    X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, index);
    if (entry == nullptr) {
        QOR_DEBUG("%s", noEntry);
        return false;
    }
    const ASN1_STRING *data = X509_NAME_ENTRY_get_data(entry);
    // The pointer leads into the name, which still owns the bytes: they must not be freed and are
    // valid only while the certificate lives.
    const unsigned char *bytes = data != nullptr ? ASN1_STRING_get0_data(data) : nullptr;
    if (bytes == nullptr) {
        QOR_DEBUG("%s", noData);
        return false;
    }
    // The string carries its own length and need not end in a NUL, hence memcpy and an explicit
    // terminator. With size 1024, a name of 1500 bytes is cut to 1023.
    size_t length = static_cast<size_t>(ASN1_STRING_length(data));
    if (length >= size)
        length = size - 1;
    memcpy(out, bytes, length);
    out[length] = '\0';
    return true;
}

// Compares the certificate's period with now: -1 not yet valid, 1 expired,
// 0 within; *left receives the seconds to the end. -2 when a time is unreadable.
int PeriodState(X509 *cert, long long *left) {
    time_t notBefore = 0;
    time_t notAfter = 0;
    // Both times are converted before *left is written, so a -2 return leaves the caller's value
    // as it was.
    if (!Asn1TimeToTime(X509_get0_notBefore(cert), &notBefore) ||
        !Asn1TimeToTime(X509_get0_notAfter(cert), &notAfter))
        return -2;
    time_t now = time(nullptr);
    *left = static_cast<long long>(notAfter) - static_cast<long long>(now);
    // Both ends of the period count as inside. With an end of 1000 and now at 1000, *left is 0 and
    // the state is 0; at 1001 *left is -1 and the state is 1.
    if (now < notBefore)
        return -1;
    if (now > notAfter)
        return 1;
    return 0;
}

}  // namespace

// *out is written only on success, so callers must test the result before they use it.
bool Asn1TimeToTime(const ASN1_TIME *when, time_t *out) {
    if (when == nullptr || out == nullptr)
        return false;
    // ASN1_TIME_to_tm validates UTCTime (two-digit year, 50-year window of
    // RFC 5280) and GeneralizedTime; both are UTC, so timegm keeps one scale.
    struct tm broken;
    memset(&broken, 0, sizeof(broken));
    if (ASN1_TIME_to_tm(when, &broken) != 1)
        return false;
    *out = timegm(&broken);
    return true;
}

// Returns the seconds left, or 0 when the file cannot be opened, holds no readable certificate or
// lies outside its period. A certificate in its very last second also gives 0.
long qor_verify_cert_expiration(const char *pemFilePath, long warnSeconds) {
    long result = 0;
    BIO *bio = pemFilePath != nullptr ? BIO_new_file(pemFilePath, "r") : nullptr;
    X509 *cert = nullptr;
    if (bio == nullptr) {
        QOR_ERROR("Failed to BIO_new_file for %s\n", pemFilePath != nullptr ? pemFilePath : "");
    } else if ((cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) == nullptr) {
        QOR_ERROR("Failed to PEM_read_bio_X509 for: %s\n", pemFilePath);
    } else {
        long long left = 0;
        int state = PeriodState(cert, &left);
        if (state == -1 || state == -2) {
            QOR_DEBUG("The cert %s is not valid yet.\n", pemFilePath);
        } else if (state == 1) {
            QOR_DEBUG("The cert %s has expired.\n", pemFilePath);
        } else {
            result = static_cast<long>(left);
            // warnSeconds chooses only the log text. With 3600 seconds left and a limit of 86400
            // the warning is logged and 3600 is still returned.
            if (left < warnSeconds)
                QOR_DEBUG("The cert is to expire in %lld seconds which is less than 7 days.\n", left);
            else
                QOR_DEBUG("The cert %s is valid for expiration.\n", pemFilePath);
        }
    }
    // Both free functions accept null, so the three branches above share this one cleanup.
    X509_free(cert);
    BIO_free(bio);
    QOR_DEBUG("qor_verify_cert_expiration returns %ld\n", result);
    return result;
}

bool qor_is_cert_time_valid(X509 *cert) {
    if (cert == nullptr) {
        QOR_DEBUG("pCert is NULL\n");
        return false;
    }
    long long left = 0;
    int state = PeriodState(cert, &left);
    // The usual case leaves here; the identity text below is built only to log a refusal.
    if (state == 0)
        return true;
    CString id = qor_get_id_from_cert(cert);
    if (state == 1)
        QOR_DEBUG("Cert %s has expired.\n", id.GetString());
    else
        QOR_DEBUG("Cert %s is not valid yet.\n", id.GetString());
    return false;
}

// Each input character is looked at once and the result is never scanned again, so an ampersand
// written by a replacement is not escaped twice: R&D becomes R&amp;D. A null text gives an empty
// string.
CString qor_cert_id_escape(const char *text) {
    CString out;
    if (text == nullptr)
        return out;
    for (const char *p = text; *p != '\0'; ++p) {
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default: {
                // The append takes a C string, so the single character gets its own NUL.
                char one[2] = {*p, '\0'};
                out += one;
            }
        }
    }
    return out;
}

CString qor_get_id_from_cert(X509 *cert) {
    if (cert == nullptr) {
        QOR_DEBUG("cert is NULL for qor_get_id_from_cert()\n");
        return CString();
    }
    char subject[kNameTextSize];
    char issuer[kNameTextSize];
    int rc = NameOneLine(X509_get_subject_name(cert), subject, sizeof(subject));
    // Without a subject there is no identity, so both failures return an empty string and differ
    // only in the log.
    if (rc < 0) {
        QOR_ERROR("unable to allocate memory for extension value BIO");
        return CString();
    }
    if (rc == 0) {
        QOR_ERROR("X509_NAME_print_ex failed to query name\n");
        return CString();
    }
    // A missing issuer is tolerated, unlike a missing subject: the placeholder takes its place and
    // the identity is still returned.
    if (NameOneLine(X509_get_issuer_name(cert), issuer, sizeof(issuer)) != 1) {
        QOR_ERROR("X509_NAME_print_ex failed to query issuer\n");
        strcpy(issuer, "<none>");
    }
    CString id(subject);
    id += " issued by ";
    id += issuer;
    // Escaping happens once, on the joined text, so the placeholder's angle brackets are replaced
    // as well.
    CString escaped = qor_cert_id_escape(id);
    QOR_DEBUG("Certficate's ID: %s\n", escaped.GetString());
    return escaped;
}

// Both common names must be found before the line is logged; if either is missing, only the
// helper's own message appears.
void printCertInfo(X509 *cert, int index) {
    if (cert == nullptr)
        return;
    char subject[kNameTextSize];
    char issuer[kNameTextSize];
    if (!CommonName(X509_get_subject_name(cert), subject, sizeof(subject), "Cannot get CN entry\n",
                    "Cannot get CN asn1 data\n"))
        return;
    if (!CommonName(X509_get_issuer_name(cert), issuer, sizeof(issuer), "Cannot get issue entry\n",
                    "Cannot get issue data\n"))
        return;
    QOR_DEBUG("printCertInfo: index %d subject %s\n, issuer  %s \n", index, subject, issuer);
}

void print_certificate(X509 *cert) {
    if (cert == nullptr)
        return;
    char subject[kNameTextSize];
    char issuer[kNameTextSize];
    // Given a buffer, X509_NAME_oneline prints into it and allocates nothing, so there is nothing
    // to free. A null result is turned into an empty text to keep the log call valid.
    if (X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject)) == nullptr)
        subject[0] = '\0';
    if (X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof(issuer)) == nullptr)
        issuer[0] = '\0';
    QOR_DEBUG("certificate: %s\n", subject);
    QOR_DEBUG("issuer: %s\n\n", issuer);
}
