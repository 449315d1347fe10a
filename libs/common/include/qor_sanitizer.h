// QOR_ADDRESS_SANITIZED is 1 in an AddressSanitizer build (GCC's
// __SANITIZE_ADDRESS__, Clang's __has_feature), else 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QOR_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_ADDRESS_SANITIZED 1
#endif
#endif
#ifndef QOR_ADDRESS_SANITIZED
#define QOR_ADDRESS_SANITIZED 0
#endif
