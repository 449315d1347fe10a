// File-system helpers over POSIX calls; see qor_fs.h.
#include "qor_fs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor_alloc.h"
#include "qor_debug.h"

namespace {

constexpr size_t kCopyBlock = 1024;
constexpr size_t kOverwriteBlock = 256;

bool stat_follow(const char *path, struct stat *st) {
    return path != nullptr && stat(path, st) == 0;
}

bool stat_nofollow(const char *path, struct stat *st) {
    return path != nullptr && lstat(path, st) == 0;
}

// The user id the file system checks and gives new files: the effective one
// unless a caller set another with setfsuid. An invalid id only reads it.
uid_t fs_uid() {
    // setfsuid returns the previous id whether or not the change worked, so there is no error to
    // test for here.
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}

}  // namespace

// Anything that isn't a directory counts, devices and pipes included. Links are followed, so a
// link whose target is gone gives 0.
int qor_file_exists(const char *path) {
    struct stat st;
    if (!stat_follow(path, &st))
        return 0;
    if (S_ISDIR(st.st_mode)) {
        QOR_ERROR("entry exists but it's a directory\n");
        return 0;
    }
    return 1;
}

int qor_dir_exists(const char *path) {
    struct stat st;
    if (!stat_follow(path, &st))
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        QOR_ERROR("entry exists but it's a file\n");
        return 0;
    }
    return 1;
}

bool qor_path_exists(const char *path) {
    struct stat st;
    return stat_follow(path, &st);
}

bool qor_is_dir_nofollow(const char *path) {
    struct stat st;
    return stat_nofollow(path, &st) && S_ISDIR(st.st_mode);
}

// Because the link itself is examined, a symlink counts as a file here even when it points to a
// directory.
bool qor_is_file_nofollow(const char *path) {
    struct stat st;
    return stat_nofollow(path, &st) && !S_ISDIR(st.st_mode);
}

bool qor_is_symlink(const char *path) {
    struct stat st;
    return stat_nofollow(path, &st) && S_ISLNK(st.st_mode);
}

// Gives the low 32 bits of the size: a file of 4 GiB plus 5 bytes yields 5. A result of 0 stands
// for an empty file as well as for one that can't be examined.
uint32_t qor_file_size(const char *path) {
    struct stat st;
    if (!stat_follow(path, &st))
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xffffffffu);
}

int qor_file_mtime(const char *path, time_t *mtime) {
    struct stat st;
    if (mtime == nullptr || !stat_follow(path, &st))
        return -1;
    *mtime = st.st_mtime;
    return 0;
}

// The umask can narrow the 0700 mode further. An entry that already exists makes this fail, which
// is why qor_dir_create_tree looks before it creates.
int qor_dir_create(const char *path) {
    if (path == nullptr)
        return -1;
    if (mkdir(path, 0700) == 0)
        return 0;
    if (errno == EPERM)
        QOR_ERROR("No permissions to create %s\n", path);
    return -1;
}

// Creates the missing parents from left to right by cutting a copy of the path at each slash:
// "/a/b" is handled as "/a" and then "/a/b". Directories made before a failure stay in place.
int qor_dir_create_tree(const char *path) {
    if (path == nullptr || qor_is_dir_nofollow(path))
        return 0;
    // The bounded scan leaves room for the terminator, so the copy of len + 1 bytes fits into
    // work.
    const size_t len = strnlen(path, QOR_FS_PATH_MAX);
    if (len >= QOR_FS_PATH_MAX) {
        QOR_ERROR("could not create directory: path longer than %zu characters\n", QOR_FS_PATH_MAX - 1);
        return -1;
    }
    char work[QOR_FS_PATH_MAX];
    memcpy(work, path, len + 1);
    size_t i = 0;
    while (i < len) {
        // Runs of slashes are skipped as one, so "a//b/" gives the same two steps as "a/b".
        while (i < len && work[i] == '/')
            ++i;
        if (i >= len)
            break;
        while (i < len && work[i] != '/')
            ++i;
        const char saved = work[i];
        work[i] = '\0';
        // The check follows links, so a symlink to a directory is accepted as a parent. A plain
        // file in that place fails both tests and ends the walk.
        if (!qor_dir_exists(work) && qor_dir_create(work) != 0) {
            QOR_ERROR("could not create directory %s\n", work);
            return -1;
        }
        work[i] = saved;
    }
    return 0;
}

// Copies the content, not the mode or times of the source. The destination is emptied on opening,
// and after a failed read or write it stays behind incomplete.
int qor_file_copy(const char *source, const char *destination) {
    FILE *in = qor_fopen(source, "rb");
    if (in == nullptr) {
        QOR_ERROR("could not open source %s\n", source ? source : "(null)");
        return -1;
    }
    FILE *out = qor_fopen(destination, "wb");
    if (out == nullptr) {
        QOR_ERROR("could not open destination %s\n", destination ? destination : "(null)");
        fclose(in);
        return -1;
    }
    char block[kCopyBlock];
    int result = 0;
    for (;;) {
        const size_t got = fread(block, 1, sizeof(block), in);
        if (got > 0 && fwrite(block, 1, got, out) != got) {
            QOR_ERROR("Error writing to dest %s\n", destination);
            result = -1;
            break;
        }
        // A short read means either the end of the file or an error, and ferror tells the two
        // apart. A source of exactly 1024 bytes takes a second round that reads 0 bytes.
        if (got < sizeof(block)) {
            if (ferror(in)) {
                QOR_ERROR("Error reading from source %s\n", source);
                result = -1;
            }
            break;
        }
    }
    fclose(in);
    // Buffered bytes can still fail to reach the file here.
    if (fclose(out) != 0 && result == 0) {
        QOR_ERROR("Error writing to dest %s\n", destination);
        result = -1;
    }
    return result;
}

// Returns -2 when the file can't be opened and -1 for other failures. On success the caller owns
// the block and releases it with the same allocator and *length, which includes the terminator if
// one was asked for. An empty file without terminator succeeds with a null *out.
int qor_util_file_to_buf(qor_allocator *allocator, const char *path, char **out, size_t *length,
                         int terminate) {
    if (out == nullptr || length == nullptr)
        return -1;
    *out = nullptr;
    FILE *f = path ? qor_fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return -2;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0) {
        QOR_ERROR("fstat('%s') failed\n", path);
        fclose(f);
        return -1;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // Keeps size + 1 from wrapping round to 0 when the terminator is added.
    if (size > SIZE_MAX - 1) {
        fclose(f);
        return -1;
    }
    *length = size + (terminate ? 1 : 0);
    char *block = *length > 0 ? static_cast<char *>(qor_alloc(allocator, *length)) : nullptr;
    // A file that shrank while it was read counts as a failed read.
    const bool ok = (*length == 0) || (block != nullptr && fread(block, 1, size, f) == size);
    fclose(f);
    if (!ok) {
        QOR_ERROR("read('%s') failed\n", path);
        qor_free(allocator, block, *length);
        return -1;
    }
    if (terminate)
        block[size] = '\0';
    *out = block;
    return 0;
}

FILE *qor_fopen(const char *path, const char *mode) {
    if (path == nullptr || mode == nullptr)
        return nullptr;
    return fopen(path, mode);
}

// Returns a write-only descriptor for a regular file that has a single link and belongs to the
// current file-system user, creating it with mode 0600 if it is missing. On failure it returns -1
// with errno set. A relative path is resolved against dir_fd.
int qor_open_own_file_at(int dir_fd, const char *path, int flags, bool truncate) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // O_NOFOLLOW refuses a symlink as the last path component, O_NONBLOCK keeps the open from
    // waiting on a pipe without a reader, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int base = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | flags;
    int fd = -1;
    // An existing entry is opened as it is; only a missing one is made, exclusively,
    // so a file another user makes in between is found on the next round.
    for (int round = 0; fd < 0 && round < 3; round++) {
        fd = openat(dir_fd, path, base);
        if (fd < 0 && errno == ENOENT)
            fd = openat(dir_fd, path, base | O_CREAT | O_EXCL, 0600);
        // ENOENT and EEXIST can mean that the entry came or went between the two opens, so they
        // lead to another round. Other errors would not change by trying again.
        if (fd < 0 && errno != ENOENT && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    // The checks use the open descriptor rather than the path, so they describe the very file that
    // will be written even if the name is replaced meanwhile.
    struct stat st {};
    int err = 0;
    // The order matters: truncation comes last, so a file that fails a check keeps its content.
    // F_SETFL drops the O_NONBLOCK needed for the open and keeps O_APPEND if the caller passed it.
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (st.st_nlink != 1)
        err = EMLINK;
    else if (st.st_uid != fs_uid())
        err = EPERM;
    else if (fcntl(fd, F_SETFL, flags & O_APPEND) != 0 || (truncate && ftruncate(fd, 0) != 0))
        err = errno;
    if (err != 0) {
        // close may change errno, so the saved reason is stored after it.
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int qor_open_own_file(const char *path, int flags, bool truncate) {
    return qor_open_own_file_at(AT_FDCWD, path, flags, truncate);
}

int change_to_owner_rw_only(const char *path) {
    struct stat st;
    if (!stat_follow(path, &st)) {
        QOR_INFO("Cannot access file %s\n", path ? path : "(null)");
        return -1;
    }
    // The mask includes the setuid, setgid and sticky bits, so a mode of 04600 is not taken for
    // 0600 and gets changed.
    if ((st.st_mode & 07777) == 0600) {
        QOR_DUMP("No need to change mode of %s\n", path);
        return 0;
    }
    if (chmod(path, 0600) != 0) {
        QOR_INFO("Failed to change mode of %s\n", path);
        return -1;
    }
    QOR_DEBUG("Changed mode of %s\n", path);
    return 0;
}

// Writes pseudo-random bytes over the present content and leaves the size as it was. The file is
// opened without O_TRUNC, because truncating would give up the old blocks instead of writing over
// them. Removing the file is left to the caller.
int OverwriteFile(const char *path) {
    const int fd = path ? open(path, O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0) {
        QOR_DEBUG("failed to open file for overwriting..\n");
        return -1;
    }
    QOR_DEBUG("overwriting file: %s\n", path);
    struct stat st;
    if (lseek(fd, 0, SEEK_SET) != 0 || fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    QOR_DEBUG("file size = %d\n", static_cast<int>(st.st_size));
    unsigned int seed = static_cast<unsigned int>(time(nullptr));
    unsigned char block[kOverwriteBlock];
    off_t left = st.st_size;
    int result = 0;
    while (left > 0 && result == 0) {
        // The last block is cut to what is left so that the file doesn't grow: 600 bytes are
        // written as 256, 256 and 88.
        const size_t n = left < static_cast<off_t>(sizeof(block)) ? static_cast<size_t>(left) : sizeof(block);
        for (size_t i = 0; i < n; ++i)
            block[i] = static_cast<unsigned char>(rand_r(&seed) % 256);
        size_t done = 0;
        while (done < n) {
            // write may take fewer bytes than offered or be interrupted by a signal, so the loop
            // goes on from done until the block is out.
            const ssize_t w = write(fd, block + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                QOR_LOG_ERRNO(QOR_LOG_ERROR, "overwriting %s failed\n", path);
                result = -1;
                break;
            }
            done += static_cast<size_t>(w);
        }
        left -= static_cast<off_t>(done);
    }
    // Without this the new bytes may never reach the device before the unlink.
    if (fsync(fd) != 0 && result == 0)
        result = -1;
    close(fd);
    return result;
}

int qor_rename(const char *from, const char *to) {
    return rename(from, to);
}
int qor_remove(const char *path) {
    return remove(path);
}
int qor_unlink(const char *path) {
    return unlink(path);
}
int qor_symlink(const char *target, const char *link) {
    return symlink(target, link);
}

// symlink fails if the name is taken, so the old entry goes first; a missing one is no error.
// Between the two calls the name doesn't exist, and if symlink fails it stays gone.
int qor_relink(const char *target, const char *link) {
    if (unlink(link) != 0 && errno != ENOENT)
        return -1;
    return symlink(target, link);
}

// Returns 0 for equal content and 1 otherwise, which includes a file that can't be opened or read.
int qor_file_compare(const char *a, const char *b) {
    FILE *fa = qor_fopen(a, "rb");
    FILE *fb = qor_fopen(b, "rb");
    int differ = (fa == nullptr || fb == nullptr) ? 1 : 0;
    char ba[kCopyBlock];
    char bb[kCopyBlock];
    while (!differ) {
        const size_t na = fread(ba, 1, sizeof(ba), fa);
        const size_t nb = fread(bb, 1, sizeof(bb), fb);
        // The lengths are compared first, so memcmp looks just at bytes that both reads filled.
        // Without the ferror tests, two reads failing at the same place would pass for a common
        // end.
        if (na != nb || memcmp(ba, bb, na) != 0 || ferror(fa) || ferror(fb))
            differ = 1;
        else if (na < sizeof(ba))
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return differ;
}

// Joins count parts to the value of an environment variable, or to "/" when variable is null.
// count must match the number of const char * arguments, as va_arg can't detect a mismatch. Null
// parts are skipped. After a part that doesn't fit, buffer holds the path up to the part before
// it.
int qor_fs_get_abspath(char *buffer, size_t size, const char *variable, int count, ...) {
    if (buffer == nullptr || size == 0)
        return -1;
    const char *base = "/";
    if (variable != nullptr) {
        base = getenv(variable);
        if (base == nullptr) {
            QOR_ERROR("environment variable %s is not set\n", variable);
            return -1;
        }
    }
    size_t used = strlen(base);
    if (used >= size) {
        QOR_ERROR("full path is longer than length of the buffer supplied\n");
        return -1;
    }
    memcpy(buffer, base, used + 1);
    va_list ap;
    va_start(ap, count);
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const char *part = va_arg(ap, const char *);
        if (part == nullptr)
            continue;
        const size_t plen = strlen(part);
        // A part needs room for its slash and the terminator too. With size 8 and "/tmp" in place,
        // "ab" fits exactly (3 < 4) and "abc" is refused (4 >= 4).
        if (plen + 1 >= size - used) {
            QOR_ERROR("full path is longer than length of the buffer supplied\n");
            result = -1;
            break;
        }
        buffer[used] = '/';
        memcpy(buffer + used + 1, part, plen + 1);
        used += plen + 1;
    }
    va_end(ap);
    return result;
}

// A path that can't be built gives 0, the same answer as a missing file. Either part may be null
// and is then left out.
int qor_fs_file_exists(const char *variable, const char *part1, const char *part2) {
    char path[QOR_FS_ABSPATH_SIZE];
    if (qor_fs_get_abspath(path, sizeof(path), variable, 2, part1, part2) != 0) {
        QOR_ERROR("constructing absolute path failed\n");
        return 0;
    }
    return qor_file_exists(path);
}

int qor_fs_dir_exists(const char *variable, const char *part1, const char *part2) {
    char path[QOR_FS_ABSPATH_SIZE];
    if (qor_fs_get_abspath(path, sizeof(path), variable, 2, part1, part2) != 0) {
        QOR_ERROR("constructing absolute path failed\n");
        return 0;
    }
    return qor_dir_exists(path);
}

// Missing parents are created as well, including the directory the variable names.
int qor_fs_mkdir(const char *variable, const char *part1, const char *part2) {
    char path[QOR_FS_ABSPATH_SIZE];
    if (qor_fs_get_abspath(path, sizeof(path), variable, 2, part1, part2) != 0) {
        QOR_ERROR("constructing absolute path failed\n");
        return -1;
    }
    return qor_dir_create_tree(path);
}

// Both paths start from the same variable, and both are built before a file is opened, so a path
// that is too long leaves the destination untouched.
int qor_fs_file_copy(const char *variable, const char *src1, const char *src2, const char *dst1,
                     const char *dst2) {
    char from[QOR_FS_ABSPATH_SIZE];
    char to[QOR_FS_ABSPATH_SIZE];
    if (qor_fs_get_abspath(from, sizeof(from), variable, 2, src1, src2) != 0) {
        QOR_ERROR("constructing absolute path for file1 failed\n");
        return -1;
    }
    if (qor_fs_get_abspath(to, sizeof(to), variable, 2, dst1, dst2) != 0) {
        QOR_ERROR("constructing absolute path for file2 failed\n");
        return -1;
    }
    return qor_file_copy(from, to);
}
