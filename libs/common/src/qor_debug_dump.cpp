// Hex and character dumps of memory areas, into the log or a caller's buffer.
#include "qor_debug.h"

#include <cstdio>
#include <cstring>

#include "qor_debug_internal.h"

namespace {

// Columns: offset "%08x: " (0-9), hex from 10 padded to 61, characters from 62.
constexpr size_t kHexColumnEnd = 62;

// Formats up to 16 bytes as one row and returns its length without the NUL. A full row has 10 + 48
// + 1 characters, is padded to 62, then takes 17 for the text and a newline: 80, so cap must be at
// least 81.
size_t format_hex_line(char *out, size_t cap, const unsigned char *p, size_t count, size_t offset) {
    size_t pos = static_cast<size_t>(snprintf(out, cap, "%08x: ", static_cast<unsigned>(offset)));
    for (size_t i = 0; i < count; ++i) {
        pos += static_cast<size_t>(snprintf(out + pos, cap - pos, "%02x ", p[i]));
        if (i == 7)
            out[pos++] = ' ';
    }
    // Pads short rows too, so 3 bytes stop at column 19 and their text still starts at 62.
    while (pos < kHexColumnEnd)
        out[pos++] = ' ';
    for (size_t i = 0; i < count; ++i) {
        if (i == 8)
            out[pos++] = ' ';
        out[pos++] = (p[i] >= 0x20 && p[i] < 0x7f) ? static_cast<char>(p[i]) : '.';
    }
    out[pos++] = '\n';
    out[pos] = '\0';
    return pos;
}

// Appends to the caller's buffer while it has room for 1024 more bytes, else
// prints on standard output unless the quiet flag is set.
void put_to(char *buffer, uint32_t *fill, const char *text, size_t len) {
    // The caller's buffer must hold QOR_LOG_BUFFER_SIZE bytes, since only the fill count is
    // checked. Rows here are far shorter than 1024, so the copy and its NUL fit.
    if (buffer && fill && static_cast<size_t>(*fill) + 1024 <= QOR_LOG_BUFFER_SIZE - 1) {
        memcpy(buffer + *fill, text, len);
        *fill += static_cast<uint32_t>(len);
        buffer[*fill] = '\0';
    } else if (!g_qor_log_quiet.load()) {
        fwrite(text, 1, len, stdout);
    }
}

void dump_chars_area(char *buffer, uint32_t *fill, const unsigned char *p, size_t len) {
    char line[80];
    // Each row has up to 64 characters and a newline, with no NUL, because put_to is given the
    // length.
    for (size_t off = 0; off < len; off += 64) {
        size_t count = len - off < 64 ? len - off : 64;
        for (size_t i = 0; i < count; ++i)
            line[i] = (p[off + i] >= 0x20 && p[off + i] < 0x7f) ? static_cast<char>(p[off + i]) : '.';
        line[count] = '\n';
        put_to(buffer, fill, line, count + 1);
    }
}

}  // namespace

void qor_debug_dump_hex(const void *data, size_t length) {
    if (g_qor_log_quiet.load() || !data)
        return;
    const auto *p = static_cast<const unsigned char *>(data);
    char line[96];
    // Held across all rows, so that with a log mutex installed other threads' lines cannot land
    // inside the dump.
    qor_mutex_t *held = qor_log_lock();
    for (size_t off = 0; off < length; off += 16) {
        // The last row takes what is left: 20 bytes give rows of 16 and 4.
        size_t count = length - off < 16 ? length - off : 16;
        size_t n = format_hex_line(line, sizeof line, p + off, count, off);
        qor_log_put(line, n);
    }
    qor_log_unlock(held);
}

void qor_debug_dump_chars_to(char *buffer, uint32_t *fill, const void *a, size_t alen, const void *b,
                             size_t blen) {
    // Each area starts on a fresh row, and a null one is skipped.
    if (a)
        dump_chars_area(buffer, fill, static_cast<const unsigned char *>(a), alen);
    if (b)
        dump_chars_area(buffer, fill, static_cast<const unsigned char *>(b), blen);
}

void qor_debug_dump_hex_to(char *buffer, uint32_t *fill, const void *data, size_t length, int show_address) {
    if (!data)
        return;
    const auto *p = static_cast<const unsigned char *>(data);
    char line[128];
    for (size_t off = 0; off < length; off += 16) {
        size_t count = length - off < 16 ? length - off : 16;
        size_t pos = 0;
        if (show_address)
            pos =
                static_cast<size_t>(snprintf(line, sizeof line, "%p: ", static_cast<const void *>(p + off)));
        // The row follows the address, if one was printed, so both the start and the remaining
        // capacity move by pos.
        pos += format_hex_line(line + pos, sizeof line - pos, p + off, count, off);
        put_to(buffer, fill, line, pos);
    }
}
