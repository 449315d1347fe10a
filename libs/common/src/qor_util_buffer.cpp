// Growable printf buffer and UTF-16 to UTF-8 conversion of the general utilities.
#include "qor_util.h"

#include <cstdio>
#include <cstring>

#include "qor_alloc.h"
#include "qor_debug.h"

// Moves the text to a larger block with room for needed more bytes and the NUL. The buffer's
// fields change only after the new block is filled, so on failure the old text, length and
// capacity still hold.
int __qor_string_buffer_resize(qor_string_buffer *buffer, uint32_t needed) {
    if (buffer == nullptr)
        return -1;
    // Up to this size a small request doubles the capacity; above it the step is a fixed 10 MiB,
    // which limits the unused space in large buffers.
    const uint64_t big = 104857600;  // 100 MiB
    uint64_t cap = buffer->capacity;
    uint64_t next;
    if (cap <= big)
        next = needed < cap ? cap * 2 : cap + needed;
    else
        next = needed < cap ? cap + 10485760 : cap + needed;
    // The text, the new bytes and the NUL must fit whatever the growth rule gave.
    uint64_t least = static_cast<uint64_t>(buffer->length) + needed + 1;
    // Matters for an empty buffer: capacity 0 and needed 10 give 10 by the rule above, but 11 with
    // the NUL. It also matters above 100 MiB, where the fixed step can be smaller than the
    // request.
    if (next < least)
        next = least;
    // Capacity is a 32-bit field, so a larger size could not be stored.
    if (next > UINT32_MAX) {
        QOR_ERROR("qor_alloc(%llu) failed\n", static_cast<unsigned long long>(next));
        return -1;
    }
    char *block = static_cast<char *>(qor_alloc(buffer->allocator, static_cast<size_t>(next)));
    if (block == nullptr) {
        QOR_ERROR("qor_alloc(%d) failed\n", static_cast<int>(next));
        return -1;
    }
    if (buffer->text != nullptr && buffer->length > 0)
        memcpy(block, buffer->text, buffer->length);
    block[buffer->length] = '\0';
    // The allocator is told the old block's size, so this must come before capacity is
    // overwritten.
    if (buffer->text != nullptr)
        qor_free(buffer->allocator, buffer->text, buffer->capacity);
    buffer->text = block;
    buffer->capacity = static_cast<uint32_t>(next);
    return 0;
}

// Formats straight into the free space and, if that is too tight, grows the buffer and formats
// again. It needs a buffer that already has a block, with length below capacity.
int qor_string_buffer_vappendf(qor_string_buffer *buffer, const char *format, va_list ap) {
    if (buffer == nullptr || format == nullptr || buffer->text == nullptr ||
        buffer->length >= buffer->capacity)
        return -1;
    va_list again;
    // The first vsnprintf uses up ap, so the second pass needs its own copy.
    va_copy(again, ap);
    size_t room = buffer->capacity - buffer->length - 1;
    int n = vsnprintf(buffer->text + buffer->length, room + 1, format, ap);
    if (n < 0) {
        va_end(again);
        QOR_ERROR("vsnprintf() failed\n");
        return -1;
    }
    // n leaves out the NUL. An exact fit also grows: with capacity 16 and length 10, room is 5,
    // and a 5-character text doubles the capacity to 32.
    if (static_cast<size_t>(n) >= room && n > 0) {
        if (__qor_string_buffer_resize(buffer, static_cast<uint32_t>(n)) != 0) {
            va_end(again);
            // The first pass may have left a cut text behind; ending the string at the old length
            // takes it back.
            buffer->text[buffer->length] = '\0';
            QOR_ERROR("__qor_string_buffer_resize failed\n");
            return -1;
        }
        room = buffer->capacity - buffer->length - 1;
        vsnprintf(buffer->text + buffer->length, room + 1, format, again);
    }
    va_end(again);
    buffer->length += static_cast<uint32_t>(n);
    return 0;
}

int qor_string_buffer_appendf(qor_string_buffer *buffer, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = qor_string_buffer_vappendf(buffer, format, ap);
    va_end(ap);
    return r;
}

namespace {

// UTF-8 bytes of one 16-bit unit; returns their count (1 to 3).
size_t EncodeUnit(uint16_t unit, char *dst) {
    if (unit < 0x80) {
        dst[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        dst[0] = static_cast<char>(0xC0 | (unit >> 6));
        dst[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    dst[0] = static_cast<char>(0xE0 | (unit >> 12));
    dst[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    dst[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

}  // namespace

// Converts all units or fails: it returns the byte count without the NUL, or -1 when text and NUL
// do not fit. After a failure in the loop, out holds a partial text with no terminator.
int qor_util_utf16_to_utf8(const uint16_t *units, size_t count, char *out, size_t outSize) {
    if (out == nullptr || outSize == 0 || (units == nullptr && count > 0))
        return -1;
    size_t pos = 0;
    size_t room = outSize;
    for (size_t i = 0; i < count; ++i) {
        char bytes[3];
        size_t n = EncodeUnit(units[i], bytes);
        if (n > room)
            return -1;
        memcpy(out + pos, bytes, n);
        pos += n;
        room -= n;
        // One byte must stay free for the NUL: three ASCII units need outSize 4, and with 3 the
        // room runs out here.
        if (room == 0)
            return -1;
    }
    out[pos] = '\0';
    return pos > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(pos);
}

// Unlike qor_util_utf16_to_utf8, this reads up to a zero unit and shortens the text to fit instead
// of failing, with no sign to the caller. The output is terminated whenever outSize is at least 1.
void EncodeUTF16ToUTF8(const uint16_t *text, char *out, size_t outSize) {
    if (out == nullptr || outSize == 0)
        return;
    if (text == nullptr) {
        out[0] = '\0';
        return;
    }
    size_t units = 0;
    while (text[units] != 0)
        ++units;
    QOR_DEBUG("nMax is %d\n", static_cast<int>(units));
    size_t limit = outSize - 1;
    size_t pos = 0;
    for (size_t i = 0; i < units && pos < limit; ++i) {
        char bytes[3];
        size_t n = EncodeUnit(text[i], bytes);
        // A unit's bytes are written together or not at all, so the output never ends inside a
        // sequence.
        if (pos + n <= limit) {
            memcpy(out + pos, bytes, n);
            pos += n;
        }
    }
    out[pos] = '\0';
}

void EncodeUTF16ToUTF8Zeroed(char *out, const uint16_t *text, size_t outSize) {
    if (out == nullptr)
        return;
    // Clears the whole buffer first, so the bytes behind the text are zero too, as a fixed-size
    // field may need.
    memset(out, 0, outSize);
    EncodeUTF16ToUTF8(text, out, outSize);
}
