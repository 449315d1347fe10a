// QorFrame, the framing every TCP link of the system uses: a 16-byte field with
// the payload length in ASCII decimal, NUL-padded, then the payload (CTranslate
// ciphertext, or the service link's clear FIPS-failure notice). Both programs
// and the stand-in peers frame and cut their streams with these routines.
#pragma once

#include <cstddef>
#include <cstdint>

class CTranslate;

struct QorFrame {
    static constexpr int kLengthFieldSize = 16;
    static constexpr int kClearTagSize = 8;
    // The largest payload accepted from a peer. The service's largest
    // messages (portal agent configuration, host-information report) stay far
    // below it.
    static constexpr int kMaxPayload = 16 * 1024 * 1024;
    // The largest payload on the desktop program's link to the agent (port
    // 4769), in either direction.
    static constexpr int kMaxInterfacePayload = 1024 * 1024;
    // Extra bytes of the clear notice: the tag and the 16 trailing zeros.
    static constexpr int kClearExtra = kClearTagSize + 16;

    static const unsigned char kClearTag[kClearTagSize];

    // Zeroes the field and prints length into it with "%d".
    static void WriteLength(unsigned char field[kLengthFieldSize], int length);
    // The decimal digits at the start of the field, followed only by NUL
    // bytes: the number when it is 1..limit, else -1.
    [[nodiscard]] static int ParseLength(const unsigned char field[kLengthFieldSize], int limit);
    // Size of the whole clear notice for a text of textLen bytes (textLen + 40).
    static int ClearNoticeSize(int textLen);
    // Writes the clear notice (length field, tag, text without NUL, 16 zero
    // bytes) into out: the frame size, or -1 when it does not fit capacity.
    [[nodiscard]] static int BuildClearNotice(const char *text, int textLen, unsigned char *out,
                                              int capacity);
    // True for a payload longer than the tag that begins with it and holds
    // "qor-fips-initialization-status" behind it: such a payload is clear.
    static bool IsClearStatus(const unsigned char *payload, int length);

    // Enciphers count bytes of text with cipher into one whole frame at out
    // (room: EncodedSize(count)): the frame's size, or -1.
    [[nodiscard]] static int Encode(CTranslate &cipher, const void *text, int count, unsigned char *out,
                                    int capacity);
    // Room Encode needs for count bytes of text, or -1 when count is out of range.
    static int EncodedSize(int count);
    // Deciphers one frame's payload into out (room: length + 1; the text is
    // NUL-terminated): the text's length, or -1 (out cleared).
    [[nodiscard]] static int Decode(CTranslate &cipher, const unsigned char *payload, int length, char *out,
                                    int capacity);
};
