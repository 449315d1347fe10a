// Server certificate checks: host name against the certificate's names, the
// FIPS-CC rules (signature digest, key type and size, key usage) for one
// certificate or a chain, the validity period, and log and identity texts.
// All work goes through OpenSSL's X509/EVP interfaces; nothing here keeps
// state, so every function may run on any thread. FIPS-CC result codes carry
// QOR_FIPS_CC_ERROR_PREFIX in their high 16 bits and are ORed together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "CString.h"

// Certificate purposes of CheckCertExtensions and roles of CheckCertFipsCompliant.
constexpr int QOR_CERT_PURPOSE_SERVER = 1;
constexpr int QOR_CERT_PURPOSE_CA = 2;
constexpr int QOR_CERT_PURPOSE_CLIENT = 3;
constexpr int QOR_CERT_ROLE_SERVER = 1;
constexpr int QOR_CERT_ROLE_CA = 3;

// FIPS-CC result codes.
constexpr uint32_t QOR_FIPS_CC_BAD_DIGEST = 0xEFEF0001u;
constexpr uint32_t QOR_FIPS_CC_BAD_RSA_KEY = 0xEFEF0002u;
constexpr uint32_t QOR_FIPS_CC_BAD_EC_KEY = 0xEFEF0004u;
constexpr uint32_t QOR_FIPS_CC_BAD_KEY_TYPE = 0xEFEF0008u;
constexpr uint32_t QOR_FIPS_CC_BAD_CA = 0xEFEF0020u;
constexpr uint32_t QOR_FIPS_CC_NO_EKU = 0xEFEF0040u;
constexpr uint32_t QOR_FIPS_CC_NO_SERVER_AUTH = 0xEFEF0080u;
constexpr uint32_t QOR_FIPS_CC_NO_CLIENT_AUTH = 0xEFEF0081u;
constexpr uint32_t QOR_FIPS_CC_NO_EXTENSIONS = 0xEFEF00C0u;
constexpr uint32_t QOR_FIPS_CC_NO_KEY_USAGE = 0xEFEF2000u;
constexpr uint32_t QOR_FIPS_CC_NO_CERT_SIGN = 0xEFEF4000u;
// Result of CheckCertChainFipsCompliant when every certificate passes.
constexpr int QOR_FIPS_CC_CHAIN_OK = 4;

// Host-name helpers.
bool qor_is_ipv4(const char *text);
bool qor_is_ipv6_address(const char *text);
bool qor_is_fqdn(const char *text);
bool qor_is_ipv6_fqdn(const char *host);
// Copies host into out (size bytes, always terminated) without '[' and ']'.
void StripIpv6Brackets(const char *host, char *out, size_t size);
// Comparable form of a host into out (zeroed first, at most size bytes): an
// IPv6 literal as eight upper-case groups (true), else the host without
// brackets or port (false).
bool StandardizeIpv6Format(const char *host, char *out, size_t size);
bool CheckDomainNameMatch(const char *name, const char *pattern);

// Certificate checks.
bool CheckServerCertName(X509 *cert, const char *host, bool fips);
// EVP_PKEY_RSA or EVP_PKEY_EC, else -1.
int qor_cert_get_pub_key_type(X509 *cert);
uint32_t CheckCertExtensions(X509 *cert, int purpose);
uint32_t CheckCertFipsCompliant(X509 *cert, int role);
int CheckCertChainFipsCompliant(STACK_OF(X509) * certs);
// The digest name of the signature algorithm found in the FIPS-CC table, or
// null; *allowed tells whether FIPS-CC accepts it.
const char *GetCertSignatureDigestName(X509 *cert, bool *allowed);
// Key-strength helpers of CheckCertFipsCompliant: 0 / -1.
int qor_x509_rsa_get_modulus_and_exp_sb_bits(X509 *cert, int *modulusBits, int *exponentBits);
// true for an allowed curve; *nid receives the curve's id (0 when unnamed).
bool qor_x509_fips_validated_ecdsa_nid_type(X509 *cert, int *nid);
bool qor_x509_fips_validated_ecdsa_public_key(X509 *cert);

// Validity period.
[[nodiscard]] bool Asn1TimeToTime(const ASN1_TIME *when, time_t *out);
// Seconds left before the first certificate of the PEM file expires, or 0.
long qor_verify_cert_expiration(const char *pemFilePath, long warnSeconds);
bool qor_is_cert_time_valid(X509 *cert);

// Certificate texts.
CString qor_cert_id_escape(const char *text);
CString qor_get_id_from_cert(X509 *cert);
void printCertInfo(X509 *cert, int index);
void print_certificate(X509 *cert);
