// Queue message decoder: CQorMsgQueue::decodeBody, the part of a receive that
// follows msgrcv, fed with the message buffer as the kernel leaves it (zeroed,
// then type and n body bytes). Input layout:
//   byte 0: bit 0 mode (0 raw, 1 enciphered), bit 1 wait, bits 2-3 the type asked
//           for (1, 20, 0, -23)
//   raw:        bytes 1-8 the message type (little-endian), then the body bytes
//               (at most 1002: one more than a body may hold, as receive asks for)
//   enciphered: byte 1 length field (0 the true L, 1 four raw bytes follow, 2 L
//               plus the signed byte 2), byte 3 body size (0 the whole 1001, 1
//               exactly the field and L, else field + L - byte 3), byte 4 a
//               ciphertext byte to flip (0 none), then the text, enciphered
//               with the queue's own encode as a sender does
// Checked: -1 leaves the text empty; a body of the type asked for, with a true
// length field and intact ciphertext, gives L (n without waiting) and the text
// up to its first NUL; any other type gives n and an empty text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CTranslate.h"
#include "QorMsgQueue.h"
#include "fuzz_support.h"

namespace {

const long kAskTypes[] = {1, 20, 0, -23};

struct Decoded {
    int result;
    std::string text;
};

Decoded Decode(CQorMsgQueue &queue, const qor_msgq_message &msg, ssize_t n, long type, bool wait) {
    CString out("previous text");
    const int result = queue.decodeBody(msg, n, type, wait, out);
    FUZZ_CHECK(result >= -1);
    if (result == -1)
        FUZZ_CHECK(out.IsEmpty());
    FUZZ_CHECK(result <= QOR_MSGQ_BODY_SIZE);
    // The text is logged only through a masked copy: masking keeps its length.
    std::string copy(out.GetString(), static_cast<size_t>(out.GetLength()));
    bool found = false;
    maskSecretTags(&copy[0], found);
    FUZZ_CHECK(strlen(copy.c_str()) == static_cast<size_t>(out.GetLength()));
    return {result, std::string(out.GetString(), static_cast<size_t>(out.GetLength()))};
}

// The kernel's view of a receive: the type asked for matches the message's type
// (type 0 takes any, a negative type any type up to its absolute value).
bool Deliverable(long asked, long type) {
    if (type <= 0)
        return false;
    return asked == 0 || (asked > 0 && type == asked) || (asked < 0 && type <= -asked);
}

void RawBody(CQorMsgQueue &queue, const uint8_t *data, size_t size, long asked, bool wait) {
    qor_msgq_message msg;
    memset(&msg, 0, sizeof(msg));
    uint64_t type = 0;
    for (size_t i = 0; i < 8 && i < size; ++i)
        type |= uint64_t(data[i]) << (8 * i);
    msg.mtype = static_cast<long>(type);
    if (!Deliverable(asked, msg.mtype))
        msg.mtype = asked > 0 ? asked : 1;
    size_t n = size > 8 ? size - 8 : 0;
    if (n > QOR_MSGQ_BODY_SIZE + 1)
        n = QOR_MSGQ_BODY_SIZE + 1;
    memcpy(msg.body, data + (size > 8 ? 8 : size), n);
    const Decoded d = Decode(queue, msg, static_cast<ssize_t>(n), asked, wait);
    if (n > QOR_MSGQ_BODY_SIZE || n < 8)
        FUZZ_CHECK(d.result == -1);
    if (msg.mtype != asked && d.result != -1)
        FUZZ_CHECK(d.result == static_cast<int>(n) && d.text.empty());
}

void EncipheredBody(CQorMsgQueue &queue, const uint8_t *data, size_t size, long asked, bool wait) {
    if (size < 4)
        return;
    const uint8_t fieldMode = data[0] % 3, sizeMode = data[2];
    const int delta = static_cast<int8_t>(data[1]);
    const uint8_t flip = data[3];
    data += 4;
    size -= 4;
    char field[QOR_MSGQ_LENGTH_FIELD] = {};
    if (fieldMode == 1) {
        if (size < 4)
            return;
        memcpy(field, data, 4);
        data += 4;
        size -= 4;
    }
    const std::string plain(reinterpret_cast<const char *>(data), size > 1001 ? 1001 : size);
    unsigned char cipherText[QOR_MSGQ_CIPHER_BUFFER] = {};
    int len = 0;
    queue.encode(CString(plain.data(), static_cast<int>(plain.size())), cipherText, sizeof(cipherText), &len);
    if (plain.empty() || len <= 0 || len > QOR_MSGQ_MAX_CIPHER)
        return;  // msgSend refuses these before anything is sent
    if (fieldMode != 1)
        snprintf(field, sizeof(field), "%d", fieldMode == 0 ? len : len + delta);
    if (flip)
        cipherText[flip % len] ^= 0x5a;

    qor_msgq_message msg;
    memset(&msg, 0, sizeof(msg));
    msg.mtype = asked > 0 ? asked : 1;
    memcpy(msg.body, field, sizeof(field));
    memcpy(msg.body + QOR_MSGQ_LENGTH_FIELD, cipherText, static_cast<size_t>(len));
    ssize_t n = QOR_MSGQ_BODY_SIZE;
    if (sizeMode == 1)
        n = QOR_MSGQ_LENGTH_FIELD + len;
    else if (sizeMode > 1)
        n = QOR_MSGQ_LENGTH_FIELD + len > sizeMode ? QOR_MSGQ_LENGTH_FIELD + len - sizeMode : 0;
    const Decoded d = Decode(queue, msg, n, asked, wait);
    if (msg.mtype != asked) {
        FUZZ_CHECK(d.result == -1 || (d.result == n && d.text.empty()));
        return;
    }
    if (fieldMode == 0 && !flip && n >= QOR_MSGQ_LENGTH_FIELD + len && n >= 8) {
        FUZZ_CHECK(d.result == (wait ? len : static_cast<int>(n)));
        FUZZ_CHECK(d.text == std::string(plain.c_str()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CTranslate cipher;
    static CQorMsgQueue queue;  // never creates a kernel queue: only decodeBody and encode are used
    static const bool attached = (queue.SetTranslate(&cipher), true);
    (void)attached;
    if (size < 1)
        return 0;
    const long asked = kAskTypes[(data[0] >> 2) & 3];
    const bool wait = (data[0] & 2) != 0;
    if (data[0] & 1)
        EncipheredBody(queue, data + 1, size - 1, asked, wait);
    else
        RawBody(queue, data + 1, size - 1, asked, wait);
    return 0;
}
