// File-system helpers: existence tests that tell files from directories,
// directory creation along a whole path, file copy, whole-file reads into an
// accounting-allocator block, owner-only permissions and the overwrite of a
// file before it is deleted. Paths are NUL-terminated texts; nothing keeps
// state. Helpers that build or walk a path refuse one that does not fit their
// buffer (error result and a log line) rather than cut it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

struct qor_allocator;

// Longest path the helpers walk or build, NUL included.
constexpr size_t QOR_FS_PATH_MAX = 4096;
// Buffer of the environment-based path builders.
constexpr size_t QOR_FS_ABSPATH_SIZE = 1024;

// Existence tests; they follow symbolic links unless named _nofollow.
// 1 for a path that exists and is not a directory; a directory logs an error.
int qor_file_exists(const char *path);
// 1 for a directory; anything else that exists logs an error.
int qor_dir_exists(const char *path);
bool qor_path_exists(const char *path);
bool qor_is_dir_nofollow(const char *path);
bool qor_is_file_nofollow(const char *path);
bool qor_is_symlink(const char *path);
// Low 32 bits of the size; 0 when the path cannot be examined.
uint32_t qor_file_size(const char *path);
// Modification time in seconds into *mtime: 0, or -1 on failure.
int qor_file_mtime(const char *path, time_t *mtime);

// One directory, mode 0700 whatever the umask: 0 / -1.
int qor_dir_create(const char *path);
// Every missing directory along the path: 0 (also for null) / -1. Works on a
// private copy; paths of QOR_FS_PATH_MAX characters or more are refused.
int qor_dir_create_tree(const char *path);

// Copies in blocks of 1024 bytes: 0 / -1.
[[nodiscard]] int qor_file_copy(const char *source, const char *destination);
// Reads the whole file into a block from the allocator: 0, -2 when the file
// cannot be opened, -1 otherwise. *length is the size, plus 1 with terminate
// (a NUL then follows the bytes). Release with qor_free(allocator, *out, *length).
[[nodiscard]] int qor_util_file_to_buf(qor_allocator *allocator, const char *path, char **out, size_t *length,
                                       int terminate);
FILE *qor_fopen(const char *path, const char *mode);
// Opens a file this user writes (flags add to O_WRONLY, such as O_APPEND), without
// following a link and without blocking. An existing entry is used only when it is
// a regular file of this user (the file-system user id) with one name, and only then emptied when truncate
// is set; a missing one is made new with mode 0600. Anything else is left
// untouched: -1 with errno ELOOP, ENXIO, EISDIR, EINVAL (not a regular file),
// EMLINK (a second name) or EPERM (another user's file). The descriptor is
// close-on-exec and blocks again once checked.
[[nodiscard]] int qor_open_own_file_at(int dir_fd, const char *path, int flags, bool truncate);
[[nodiscard]] int qor_open_own_file(const char *path, int flags, bool truncate);
// Permission bits to 0600 when they differ: 0 / -1.
int change_to_owner_rw_only(const char *path);
// Overwrites every byte in place with pseudo-random bytes and flushes them to
// the device; the file keeps its size and name. 0 / -1 (callers may ignore).
int OverwriteFile(const char *path);

// Pass-throughs.
int qor_rename(const char *from, const char *to);
int qor_remove(const char *path);
int qor_unlink(const char *path);
int qor_symlink(const char *target, const char *link);
// Replaces a link: unlink (a missing link is fine), then create.
int qor_relink(const char *target, const char *link);
// 1 when either file is missing or their contents differ, else 0. Compares in
// process.
int qor_file_compare(const char *a, const char *b);

// Paths from an environment variable ("/" when the name is null) followed by
// count parts, each as "/" and the part (null parts skipped): 0 / -1.
[[nodiscard]] int qor_fs_get_abspath(char *buffer, size_t size, const char *variable, int count, ...);
int qor_fs_file_exists(const char *variable, const char *part1, const char *part2);
int qor_fs_dir_exists(const char *variable, const char *part1, const char *part2);
int qor_fs_mkdir(const char *variable, const char *part1, const char *part2);
[[nodiscard]] int qor_fs_file_copy(const char *variable, const char *src1, const char *src2, const char *dst1,
                                   const char *dst2);
