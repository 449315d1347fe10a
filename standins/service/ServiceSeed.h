// Writes a saved credential into "qorvqa.xml" of a folder (see ServiceSeed.cpp).
#pragma once

#include <string>

namespace service {

// 0 on success; password is wiped whatever the outcome.
[[nodiscard]] int SeedUserFile(const char *dir, const char *portal, const char *user, std::string &password);

}  // namespace service
