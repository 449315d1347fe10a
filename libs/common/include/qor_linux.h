// Linux platform utilities: where the library's files live, the distribution
// tables of certificate, key and CA-bundle locations, certificate file-name
// tests, removal and FIPS-CC zeroisation of credential files, time helpers and
// a few small system queries.
//
// The two directories are set once at start-up, before other threads read
// them. Paths that do not fit the caller's buffer are refused, never cut.
// The distribution table paths are taken below a root prefix that is empty
// in the programs; tests point it at a folder of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/socket.h>

constexpr size_t QOR_DIR_SIZE = 4096;

// Per-user (log) directory and program directory (ends with "/").
extern char g_qor_log_dir[QOR_DIR_SIZE];
extern char g_qor_module_path[QOR_DIR_SIZE];

// Certificate file names placed in the certificate directory, and the one
// placed in the private-key directory.
extern const char *const g_qor_cert_file_names[5];
extern const char QOR_CLIENT_CERT_FILE[];      // "qor_client_cert.pfx"
extern const char QOR_CLIENT_PASSCODE_FILE[];  // "qor_client_cert_passcode.dat"

// Location 0 is per-user (log directory); any other value is machine-wide.
[[nodiscard]] bool qor_get_full_path(const char *name, int location, char *out, int size);
int qor_get_default_cert_path(char *out, size_t size);
int qor_get_default_private_key_path(char *out, size_t size);
int qor_get_default_ca_path(char *out, size_t size);
// First size - 1 bytes of "/etc/issue": 0 when that many were read, -2 when it
// cannot be opened, -1 otherwise.
int qor_get_linux_distro(char *out, size_t size);
// "<log dir>/<name>" into out: 0 / -1 when it does not fit.
int qor_get_log_file_path(const char *name, char *out, size_t size);
// Copies the program directory: its length, or -1 when it does not fit.
int qor_get_module_path(char *out, size_t size);

// Root prefix of the distribution table paths ("" by default); null resets.
void qor_linux_set_ssl_root(const char *root);
const char *qor_linux_ssl_root();

// Certificate file names and extensions (case-sensitive).
bool qor_is_cert_file_name(const char *name);
// Text after the last '.', or "" when there is none.
const char *qor_file_extension(const char *name);
bool qor_is_pem_or_key_file(const char *name);
bool qor_is_pem_file(const char *name);
bool qor_is_pfx_file(const char *name);
bool qor_is_cert_ext_file(const char *name);
bool qor_is_user_cert_file(const char *name);
bool qor_client_cert_exists();
void clearGeneratedClientCert();
// Overwrites and deletes credential files: 0 / -1.
int FipsZeroizationLinux(bool machineWide);

// Time.
uint32_t qor_get_current_time();
uint32_t qor_get_time_ms();
uint64_t qor_get_monotonic_ms();
// Unit 1 seconds, 2 ms, 3 us, 4 hundredths of a second; other units give 0.
uint64_t qor_get_time_unit(int unit);
uint64_t qor_get_time_hundredths();

// Small queries; 0 / -1 unless said otherwise.
int qor_get_host_name(char *out, size_t size);
int qor_get_login_name(char *out, size_t size);
int qor_get_home_dir(char *out, size_t size);
// Dotted IPv4 text of the address: 0, or the error number.
int qor_sockaddr_to_ipv4_text(const struct sockaddr *address, char *out, size_t size);
// Copies at most n - 1 characters, always terminated (n > 0); returns n.
size_t qor_strncpy(char *dst, const char *src, size_t n);
// Two upper-case hex digits per byte and a NUL: 2 * length, or -1 when out
// (outSize bytes) cannot hold them.
int qor_hex_encode_upper(const void *bytes, size_t length, char *out, size_t outSize);
