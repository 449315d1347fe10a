// The one place that masks secrets for logs. Element masking overwrites with
// '*' the contents of every occurrence of each secret element (opening tags may
// carry attributes; self-closing ones hold nothing; an element without its
// closing tag, or an opening tag left open, is masked to the end of the text).
// Tags match exactly and case-sensitively, so "<password>" never matches inside
// "<new-password>". A secrets copy also overwrites URL passwords, the query
// and fragment of every "scheme://" URL (one-time sign-in tokens) and the
// password of a "<proxy>https=user:password@host" value. URL masking alone
// overwrites the password of a "scheme://user:password@host" authority. Masked texts keep their length. URL
// scrubbing shortens one URL for a log line to its scheme, host, port and path. Only log copies are masked;
// nothing that is sent or stored goes through here.
#pragma once

#include <cstddef>

#include "CString.h"

// The secret elements, in masking order, and their count.
extern const char *const g_qor_secret_tags[];
extern const size_t g_qor_secret_tag_count;

// Masks a writable text in place; returns the number of secret opening tags
// found. A null text gives 0.
size_t qor_mask_secrets_inplace(char *text);
// Masked copy into out (at most cap - 1 bytes, always terminated when cap > 0);
// returns strlen(text), as strlcpy does, so a result >= cap means it was cut.
size_t qor_mask_secrets(const char *text, char *out, size_t cap);
CString qor_mask_secrets(const char *text);

// URL credentials, in place: returns the number of passwords masked.
size_t qor_mask_url_credentials_inplace(char *text);
size_t qor_mask_url_credentials(const char *text, char *out, size_t cap);
CString qor_mask_url_credentials(const char *text);

// One URL as a log line may show it: "scheme://user:pw@host:port/path?q#f" gives
// "scheme://host:port/path". The user information, the query and the fragment,
// where sign-in links carry their one-time tokens, are dropped; without a scheme
// the text is taken as host and path. A null URL gives the empty text.
CString qor_scrub_url(const char *url);
