// Shared pieces of the client-certificate sources: the replaceable setting
// readers and key directory, private files, and the passphrase callback.
#pragma once

#include <cstddef>

// Default key directory: the distribution table's private-key directory.
int qor_cert_default_key_directory(char *out, size_t size);

namespace qor_cert_internal {

constexpr const char *kServiceSection = "QorVqS";
constexpr const char *kSettingsSection = "Settings";

bool ReadText(const char *section, const char *name, char *out, size_t size);
bool ReadBinary(const char *section, const char *name, unsigned char *out, int *inOutLength);
int KeyDirectory(char *out, size_t size);

// Creates the file (or truncates an existing one) with mode 0600 and returns
// an open descriptor, or -1 (logged).
int OpenPrivateFile(const char *path);
// Creates the file with mode 0600 when missing and brings an existing one to
// 0600, so that a later fopen keeps it private. 0 / -1.
int PreparePrivateFile(const char *path);

// pem_password_cb over a NUL-terminated passphrase passed as userdata; a null
// userdata answers "no password" so OpenSSL never prompts.
int PassphraseCallback(char *buf, int size, int rwflag, void *userdata);

// True when "fips-cc-mode-enabled" begins with "yes".
bool FipsCcModeConfigured();

}  // namespace qor_cert_internal
