// Machine-wide setting readers handed to the FIPS and certificate helpers.
#include "QorRegKey.h"

#include <climits>

#include "qor_cert.h"
#include "qor_fips.h"

namespace {

bool read_text(const char *section, const char *name, char *out, size_t size) {
    if (out == nullptr || size == 0)
        return false;
    out[0] = '\0';
    CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, section, true);
    if (key.GetValue(name, out, size) != 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool read_settings_text(const char *name, char *out, size_t size) {
    return read_text("Settings", name, out, size);
}

bool read_binary(const char *section, const char *name, unsigned char *out, int *inOutLength) {
    if (out == nullptr || inOutLength == nullptr || *inOutLength <= 0)
        return false;
    uint32_t size = static_cast<uint32_t>(*inOutLength);
    CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, section, true);
    if (key.GetValueBinary(name, out, &size) == nullptr || size == 0 || size > INT_MAX) {
        *inOutLength = 0;
        return false;
    }
    *inOutLength = static_cast<int>(size);
    return true;
}

}  // namespace

void qor_reg_install_setting_readers() {
    qor_fips_set_setting_reader(read_settings_text);
    qor_cert_set_setting_readers(read_text, read_binary);
}
