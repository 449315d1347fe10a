// Whole files enciphered with CTranslate: the raw ciphertext of the content and
// its NUL. Readers and writers of one file coordinate through the caller's count.
#include "QorClientUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "CTranslate.h"
#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_linux.h"

// Slept after each failed try, the third included, so a writer gives up after 6000 ms with this
// value.
int g_qor_file_writer_wait_ms = 2000;
// A reader sleeps this long once, then looks at the count a second time before it gives up.
int g_qor_file_reader_wait_ms = 10000;

namespace {

const mode_t kFileMode = 0600;
// CTranslate counts in signed 32-bit lengths; keep every size well inside them.
const size_t kMaxFileBytes = INT_MAX / 4;

// Zero or a negative value returns at once, so setting the wait variables to 0 turns waiting off.
void sleep_ms(int ms) {
    if (ms > 0)
        usleep(static_cast<useconds_t>(ms) * 1000);
}

// fn is the caller's name for the log. path must have room for QOR_FILE_PATH_SIZE bytes.
bool make_path(const char *fn, const char *name, int kind, char *path) {
    if (strchr(name, '/')) {
        // Tested before the copy because strlcpy would cut the text and so name a different file.
        // 259 characters fit with their NUL; 260 are refused.
        if (strlen(name) >= QOR_FILE_PATH_SIZE) {
            QOR_ERROR("%s(): path of %zu characters is too long.\n", fn, strlen(name));
            return false;
        }
        strlcpy(path, name, QOR_FILE_PATH_SIZE);
        return true;
    }
    return qor_get_full_path(name, kind, path, QOR_FILE_PATH_SIZE);
}

// Claims the file for a writer: the count goes from 0 to -1, in up to three tries.
bool claim_writer(qor_mutex_t *mutex, int32_t *counter) {
    // Without a mutex or counter there is no coordination, so the claim succeeds at once and
    // release_writer does nothing later.
    if (!mutex || !counter)
        return true;
    for (int attempt = 0; attempt < 3; attempt++) {
        qor_mutex_lock(mutex);
        // Only an idle count can be claimed: a positive one means readers are active, -1 another
        // writer.
        if (*counter == 0) {
            *counter = -1;
            // The mutex is not held during file work; the -1 left in the count is what keeps
            // others out.
            qor_mutex_unlock(mutex);
            return true;
        }
        qor_mutex_unlock(mutex);
        // Slept without the mutex, since readers need it to lower the count.
        sleep_ms(g_qor_file_writer_wait_ms);
    }
    return false;
}

// Call only after claim_writer succeeded. Nobody can join or claim while the count is -1, so
// setting it straight to 0 loses no reader.
void release_writer(const char *fn, const char *path, qor_mutex_t *mutex, int32_t *counter) {
    if (!mutex || !counter)
        return;
    QOR_DEBUG("%s(): reset file read count to 0 for %s\n", fn, path);
    qor_mutex_lock(mutex);
    *counter = 0;
    qor_mutex_unlock(mutex);
}

// Enciphers n bytes into a new buffer (free()); null on failure.
unsigned char *encipher(const char *fn, const char *path, const char *content, uint32_t n, int *cipherLen) {
    if (n == 0 || n > kMaxFileBytes) {
        QOR_ERROR("%s(): failed to encrypt conent. File %s is not written.\n", fn, path);
        return nullptr;
    }
    // Generous room for padding and any growth: 100 bytes get 556. The size limit above keeps the
    // sum inside an int, as 3 * 536870911 + 256 is 1610612989.
    size_t capacity = 3 * static_cast<size_t>(n) + 256;
    auto *cipher = static_cast<unsigned char *>(malloc(capacity));
    CTranslate translate;
    // The null test comes first, so enc is never handed a missing buffer. The shared failure
    // branch may then free a null pointer, which does nothing.
    if (!cipher || translate.enc(reinterpret_cast<const unsigned char *>(content), static_cast<int>(n),
                                 cipher, static_cast<int>(capacity), cipherLen) != 0) {
        QOR_ERROR("%s(): failed to encrypt conent. File %s is not written.\n", fn, path);
        free(cipher);
        return nullptr;
    }
    QOR_DUMP("%s(): content has been encrypted for the file %s.\n", fn, path);
    return cipher;
}

void note_pre_existing(const char *fn, const char *path, bool *preExisting) {
    if (!preExisting) {
        QOR_DUMP("%s(): don't check pre-existance.\n", fn);
        return;
    }
    *preExisting = true;
    struct stat st;
    if (stat(path, &st) == 0)
        QOR_DEBUG("%s(): file %s exists.\n", fn, path);
    else
        QOR_DEBUG("%s(): check pre-exist condition code is %d.\n", fn, errno);
}

// Writes the whole ciphertext to a file of mode 0600; a short write is a failure.
bool write_cipher(const char *fn, const char *path, const unsigned char *cipher, int len) {
    // Only this user's own file, emptied once checked.
    int fd = qor_open_own_file(path, 0, true);
    // The mode is set through the open descriptor and before the first byte is written, so a file
    // that had wider rights is narrowed before it holds new content.
    if (fd < 0 || fchmod(fd, kFileMode) != 0) {
        QOR_ERROR("%s(): failed to open the file %s for writing.\n", fn, path);
        if (fd >= 0)
            close(fd);
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from what is done: if 60 of 100
    // bytes are taken, the next call starts at offset 60 with 40 left. An interrupted call is
    // repeated; any other error or a zero ends the loop.
    while (done < static_cast<size_t>(len)) {
        ssize_t w = write(fd, cipher + done, static_cast<size_t>(len) - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    bool ok = done == static_cast<size_t>(len);
    // close can report a write error that was delayed, so its failure also fails the whole write.
    if (close(fd) != 0)
        ok = false;
    QOR_DEBUG("%s(): wrote %u of %u bytes to file %s.\n", fn, static_cast<unsigned>(done),
              static_cast<unsigned>(len), path);
    return ok;
}

bool write_file(const char *fn, const char *path, const char *content, uint32_t n, qor_mutex_t *mutex,
                int32_t *counter, bool *preExisting) {
    int cipherLen = 0;
    // Enciphering comes before the claim: a failure here leaves the file and the count untouched,
    // and readers are not shut out while the cipher runs.
    unsigned char *cipher = encipher(fn, path, content, n, &cipherLen);
    if (!cipher)
        return false;
    if (!claim_writer(mutex, counter)) {
        free(cipher);
        return false;
    }
    note_pre_existing(fn, path, preExisting);
    bool ok = write_cipher(fn, path, cipher, cipherLen);
    free(cipher);
    // The count goes back to idle on every path once claimed.
    release_writer(fn, path, mutex, counter);
    return ok;
}

// On false the count was not raised, so leave_readers must not be called.
bool join_readers(const char *fn, const char *path, qor_mutex_t *mutex, int32_t *counter) {
    if (!mutex || !counter)
        return true;
    qor_mutex_lock(mutex);
    // Only a writer blocks; further readers join at once, whatever their number.
    if (*counter == -1) {
        qor_mutex_unlock(mutex);
        sleep_ms(g_qor_file_reader_wait_ms);
        // This lock is held through the second test and the increment, so no writer can claim the
        // file between them.
        qor_mutex_lock(mutex);
        if (*counter == -1) {
            // Copied while locked, because the log line runs after the mutex is released.
            int32_t now = *counter;
            qor_mutex_unlock(mutex);
            QOR_ERROR("%s(): cannot read file at this time. File %s, nFileReadCount is %d\n", fn, path, now);
            return false;
        }
    }
    (*counter)++;
    qor_mutex_unlock(mutex);
    return true;
}

// Must follow each successful join_readers exactly once; a missed call leaves the count above 0
// and no writer could claim the file again.
void leave_readers(qor_mutex_t *mutex, int32_t *counter) {
    if (!mutex || !counter)
        return;
    qor_mutex_lock(mutex);
    (*counter)--;
    qor_mutex_unlock(mutex);
}

// Reads and deciphers the whole file into a new buffer of size + extra bytes.
bool read_file(const char *fn, const char *path, size_t extra, char **out, uint32_t *outLen) {
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        QOR_DEBUG("%s(): File does not exist. File: %s\n", fn, path);
        return false;
    }
    QOR_DEBUG("%s(): Opened file to read: %s\n", fn, path);
    // Stays -1 if the seek fails, and ftell also gives -1 on error, so the size test below catches
    // both together with an empty file.
    long size = -1;
    if (fseek(fp, 0, SEEK_END) == 0)
        size = ftell(fp);
    if (size <= 0 || static_cast<size_t>(size) > kMaxFileBytes || fseek(fp, 0, SEEK_SET) != 0) {
        QOR_ERROR("%s(): incorrect file size. File: %s, size: %lu.\n", fn, path,
                  static_cast<unsigned long>(size < 0 ? 0 : size));
        fclose(fp);
        return false;
    }
    auto *cipher = static_cast<unsigned char *>(malloc(static_cast<size_t>(size)));
    // A failed allocation counts as 0 bytes read. As size is above 0 here, the mismatch branch
    // handles it too.
    size_t got = cipher ? fread(cipher, 1, static_cast<size_t>(size), fp) : 0;
    fclose(fp);
    if (got != static_cast<size_t>(size)) {
        QOR_ERROR("%s(): error reading file. File: %s, file size: %lu, read bytes: %u.\n", fn, path,
                  static_cast<unsigned long>(size), static_cast<unsigned>(got));
        free(cipher);
        return false;
    }
    size_t capacity = static_cast<size_t>(size) + extra;
    // Zeroed so that bytes the cipher does not write remain NUL. A file of 48 bytes with 256 extra
    // gets a buffer of 304.
    auto *plain = static_cast<unsigned char *>(calloc(1, capacity));
    CTranslate translate;
    int plainLen = 0;
    bool ok = plain && translate.dec(cipher, static_cast<int>(size), plain, static_cast<int>(capacity),
                                     &plainLen) == 0;
    free(cipher);
    if (!ok) {
        QOR_ERROR("%s(): Failed to decrypt file %s\n", fn, path);
        // A failed run may have left part of the plaintext in the buffer, so it is wiped before it
        // is freed.
        if (plain) {
            OPENSSL_cleanse(plain, capacity);
            free(plain);
        }
        return false;
    }
    QOR_DEBUG("%s(): File is successfully decrypted. File: %s\n", fn, path);
    *out = reinterpret_cast<char *>(plain);
    // The text reader passes null here because it returns no length.
    if (outLen)
        *outLen = static_cast<uint32_t>(plainLen);
    return true;
}

}  // namespace

bool qor_write_to_file(const char *name, int kind, const char *content, uint32_t length, qor_mutex_t *mutex,
                       int32_t *counter, bool *preExisting) {
    const char *fn = "qor_write_to_file";
    if (!name) {
        QOR_ERROR("qor_write_to_file(): pcszFileName is NULL.\n");
        return false;
    }
    if (!content) {
        QOR_ERROR("qor_write_to_file(): pcszContent is NULL.\n");
        return false;
    }
    char path[QOR_FILE_PATH_SIZE];
    if (!make_path(fn, name, kind, path))
        return false;
    QOR_DUMP("qor_write_to_file(): full path is %s\n", path);
    // Checked before 1 is added below, so the sum cannot wrap. The largest accepted length is
    // 536870910, which makes 536870911 bytes with the NUL.
    if (length >= kMaxFileBytes) {
        QOR_ERROR("%s(): failed to encrypt conent. File %s is not written.\n", fn, path);
        return false;
    }
    // One byte past length is read and enciphered as the terminator, so content must hold a NUL at
    // content[length].
    return write_file(fn, path, content, length + 1, mutex, counter, preExisting);
}

bool qor_write_text_to_file(const char *name, int kind, const char *text, qor_mutex_t *mutex,
                            int32_t *counter, bool *preExisting, uid_t uid, gid_t gid) {
    const char *fn = "qor_write_text_to_file";
    if (!name) {
        QOR_ERROR("qor_write_text_to_file(): pcszFileName is NULL.\n");
        return false;
    }
    if (!text) {
        QOR_ERROR("qor_write_text_to_file(): pcszContent is NULL.\n");
        return false;
    }
    // A per-user file needs a real owner. For other kinds -1 is let through, and setfsuid and
    // setfsgid then leave the identity unchanged.
    if (kind == 0 && (uid == static_cast<uid_t>(-1) || gid == static_cast<gid_t>(-1))) {
        QOR_ERROR("Skip writing file %s, bSystem is %d, nUid %d, nGid %d\n", name, kind,
                  static_cast<int>(uid), static_cast<int>(gid));
        return false;
    }
    char path[QOR_FILE_PATH_SIZE];
    if (!make_path(fn, name, kind, path))
        return false;
    QOR_DUMP("qor_write_text_to_file(): full path is %s\n", path);
    size_t len = strlen(text);
    if (len >= kMaxFileBytes) {
        QOR_ERROR("%s(): failed to encrypt conent. File %s is not written.\n", fn, path);
        return false;
    }

    // The file-system identity is process-wide: the whole write is one root section.
    qor_root_lock();
    // The old per-user file is removed before the identity changes, so the write that follows can
    // create a new one under uid and gid instead of reusing a file with another owner.
    if (kind == 0 && qor_path_exists(path)) {
        QOR_DEBUG("Delete %s\n", path);
        unlink(path);
    }
    setfsgid(gid);
    setfsuid(uid);
    bool ok = write_file(fn, path, text, static_cast<uint32_t>(len + 1), mutex, counter, preExisting);
    // Runs while the user's identity is still in force. If it fails the result is false, although
    // the content has already been written.
    if (ok && change_to_owner_rw_only(path) != 0)
        ok = false;
    // Nothing returns between the switch and this point, so the identity is restored on success
    // and failure alike, and before the lock is given up.
    setfsuid(geteuid());
    setfsgid(getegid());
    qor_root_unlock();
    return ok;
}

bool qor_read_from_file(const char *name, int kind, qor_mutex_t *mutex, int32_t *counter, char **out,
                        uint32_t *outLen) {
    const char *fn = "qor_read_from_file";
    if (!name) {
        QOR_ERROR("qor_read_from_file(): pcszFileName is NULL.\n");
        return false;
    }
    if (!out) {
        QOR_ERROR("qor_read_from_file(): ppDecBuf is NULL.\n");
        return false;
    }
    if (!outLen) {
        QOR_ERROR("qor_erad_from_file(): pContentLen is NULL.\n");
        return false;
    }
    char path[QOR_FILE_PATH_SIZE];
    if (!make_path(fn, name, kind, path))
        return false;
    QOR_DEBUG("qor_read_from_file(): full path is %s\n", path);
    *out = nullptr;
    // *out is null from here on, so it may be passed to free() after a failed wait or read. The
    // earlier failures leave *out as the caller had it.
    if (!join_readers(fn, path, mutex, counter))
        return false;
    bool ok = read_file(fn, path, 256, out, outLen);
    // Done whatever read_file returned, or one bad file would block writers for good.
    leave_readers(mutex, counter);
    return ok;
}

bool qor_read_text_from_file(const char *name, int kind, qor_mutex_t *mutex, int32_t *counter, char **out) {
    const char *fn = "qor_read_text_from_file";
    if (!name) {
        QOR_ERROR("qor_read_text_from_file(): pcszFileName is NULL.\n");
        return false;
    }
    if (!out) {
        QOR_ERROR("qor_read_text_from_file(): ppDecBuf is NULL.\n");
        return false;
    }
    char path[QOR_FILE_PATH_SIZE];
    if (!make_path(fn, name, kind, path))
        return false;
    QOR_DEBUG("qor_read_text_from_file(): full path is %s\n", path);
    *out = nullptr;
    if (!join_readers(fn, path, mutex, counter))
        return false;
    // Takes the same path as qor_read_from_file, with more spare room and no length, so the caller
    // relies on the NUL to find the end.
    bool ok = read_file(fn, path, 512, out, nullptr);
    leave_readers(mutex, counter);
    return ok;
}
