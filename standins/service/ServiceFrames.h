// Frame codec of the stand-in service. A frame is a 16-byte length field (ASCII
// decimal, NUL padded) followed by that many payload bytes: the CTranslate
// ciphertext of the text and its NUL, or, for the FIPS status notice only, the
// 8-byte clear tag, the text and 16 zero bytes. TakeFrame cuts complete frames off
// the front of a receive buffer; anything it cannot trust ends as kBad with a
// reason, never as a guess. The stand-in has its own copy of this codec on
// purpose: it must not share the agent's socket code it is testing.
#pragma once

#include <cstddef>
#include <string>

class CTranslate;

namespace service {

constexpr size_t kLengthField = 16;
constexpr size_t kMaxPayload = 4u << 20;  // far above any message of the protocol
constexpr unsigned char kClearTag[8] = {0x12, 0x10, 0x11, 0x18, 0x20, 0x23, 0x30, 0x37};

enum class FrameResult { kNeedMore, kFrame, kBad };

// The 16-byte length field for n payload bytes.
std::string LengthField(size_t n);
// One enciphered frame of text (the text's NUL is enciphered with it).
[[nodiscard]] bool BuildFrame(CTranslate &cipher, const std::string &text, std::string &frame);
// The clear notice frame: length text + 24, tag, text, 16 zero bytes.
std::string BuildClearNotice(const std::string &text);
// Takes the first complete frame of buf (removing it) into text.
FrameResult TakeFrame(CTranslate &cipher, std::string &buf, std::string &text, std::string &why);

}  // namespace service
