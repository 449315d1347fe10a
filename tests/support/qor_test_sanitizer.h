// QOR_TEST_SANITIZED is 1 in an AddressSanitizer build, else 0: tests loosen
// their time and memory bounds there.
#pragma once

#include "qor_sanitizer.h"

#define QOR_TEST_SANITIZED QOR_ADDRESS_SANITIZED
