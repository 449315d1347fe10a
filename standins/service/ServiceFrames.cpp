/*
 * Turns message texts into length-prefixed frames and cuts them back out of a byte stream. Both
 * builders put the length field in front of the payload; TakeFrame waits until that many bytes are
 * buffered, then tells clear from enciphered by the tag. No state is kept between calls: unread
 * bytes stay in the caller's buffer.
 */
#include "ServiceFrames.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "CTranslate.h"

namespace service {

std::string LengthField(size_t n) {
    // Zero-filled, so the bytes after the digits are the NUL padding ParseLength insists on: 40
    // gives "40" and 14 NULs.
    char field[kLengthField + 1] = {};
    snprintf(field, sizeof(field), "%zu", n);
    return std::string(field, kLengthField);
}

bool BuildFrame(CTranslate &cipher, const std::string &text, std::string &frame) {
    int inLen = static_cast<int>(text.size()) + 1;
    int room = CTranslate::CipherLength(inLen);
    if (room < 0)
        return false;
    std::vector<unsigned char> out(static_cast<size_t>(room) + 1);
    int outLen = 0;
    if (cipher.enc(text.c_str(), inLen, out.data(), static_cast<int>(out.size()), &outLen) != 0)
        return false;
    // Written only after enciphering succeeded; on failure the caller's frame is unchanged.
    frame = LengthField(static_cast<size_t>(outLen));
    frame.append(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(outLen));
    return true;
}

std::string BuildClearNotice(const std::string &text) {
    // 24 is the 8-byte tag plus the 16 closing zeros, so a 30-byte text gives 54.
    std::string frame = LengthField(text.size() + 24);
    frame.append(reinterpret_cast<const char *>(kClearTag), sizeof(kClearTag));
    frame += text;
    frame.append(16, '\0');
    return frame;
}

namespace {

// Digits then NUL padding, nothing else; 0 when the field is not a length.
size_t ParseLength(const std::string &buf) {
    size_t n = 0;
    size_t i = 0;
    for (; i < kLengthField && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        n = n * 10 + static_cast<size_t>(buf[i] - '0');
        // Checked after each digit, so n cannot overflow however many digits follow.
        if (n > kMaxPayload)
            return 0;
    }
    if (i == 0)
        return 0;
    for (; i < kLengthField; ++i)
        if (buf[i] != '\0')
            return 0;
    return n;
}

std::string UpToNul(const char *p, size_t n) {
    const void *nul = memchr(p, '\0', n);
    return std::string(p, nul ? static_cast<size_t>(static_cast<const char *>(nul) - p) : n);
}

}  // namespace

// Only kFrame consumes bytes. After kBad the same bytes are still in front, so calling again
// cannot skip past them.
FrameResult TakeFrame(CTranslate &cipher, std::string &buf, std::string &text, std::string &why) {
    if (buf.size() < kLengthField)
        return FrameResult::kNeedMore;
    size_t len = ParseLength(buf);
    if (len == 0) {
        why = "length field is not a length from 1 to " + std::to_string(kMaxPayload);
        return FrameResult::kBad;
    }
    if (buf.size() < kLengthField + len)
        return FrameResult::kNeedMore;
    const char *payload = buf.data() + kLengthField;
    if (len > sizeof(kClearTag) && memcmp(payload, kClearTag, sizeof(kClearTag)) == 0) {
        text = UpToNul(payload + sizeof(kClearTag), len - sizeof(kClearTag));
        if (text.find("qor-fips-initialization-failed") == std::string::npos) {
            why = "clear frame without the FIPS failure notice";
            return FrameResult::kBad;
        }
    } else {
        std::vector<char> out(len + 1);
        int outLen = 0;
        if (len % CTranslate::kBlock != 0 || cipher.dec(payload, static_cast<int>(len), out.data(),
                                                        static_cast<int>(out.size()), &outLen) != 0) {
            why = "payload of " + std::to_string(len) + " bytes does not decipher";
            return FrameResult::kBad;
        }
        text = UpToNul(out.data(), static_cast<size_t>(outLen));
    }
    // Must come last, because payload points into buf.
    buf.erase(0, kLengthField + len);
    return FrameResult::kFrame;
}

}  // namespace service
