// The user's settings folder, checked and then held by descriptor. A folder is
// the user's own when the user owns it and no other user can write into it:
// others may not write it, its group may only when that group is the user's
// private group (the user's primary group, named as the user, listing no other
// member and the primary group of no other account the system lists), and no
// entry of its access list lets another user or group write it. A directory
// service need not list its accounts, so only the user's own primary group
// named as the user can pass, and it fails when the accounts cannot be
// listed. The user's own link to such a folder is
// followed once. A missing folder is made 0700. Once held, the files of the
// folder are reached through the descriptor, so the name can no longer be
// swapped for another folder or a link.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// What a group that can write the folder is to the user.
enum class QorGroupKind {
    kPrivate,       // the user's private group
    kOtherMembers,  // it lists a member other than the user, or is another account's primary group
    kNotPrivate,    // unknown, or not the user's primary group named as the user
};
struct QorAccount {
    std::string name;  // empty for a uid the account database does not name
    gid_t gid = static_cast<gid_t>(-1);
};
struct QorGroup {
    gid_t gid = static_cast<gid_t>(-1);
    std::string name;
    std::vector<std::string> members;
    // The other accounts (another uid than the user's) whose primary group it
    // is, when the account database could be listed.
    std::vector<std::string> primaryOf;
    bool listed = true;
};
// Pure: the user's account and the group (null for a gid with no entry).
QorGroupKind qor_group_kind(const QorAccount &user, const QorGroup *group);
// The same from the account and group databases.
QorGroupKind qor_group_kind_of(gid_t gid, uid_t uid);

// Why another user than uid can write into the open folder fd (empty when none
// can): owner, mode bits and the access list are judged.
std::string qor_dir_fd_refusal(int fd, uid_t uid);

// Opens the folder at path as the user's own settings folder, made 0700 when
// missing: its descriptor (close-on-exec), or -1 with *why saying why it is
// not used (it could not be made or opened, or another user can write it).
int qor_settings_dir_open(const char *path, uid_t uid, std::string *why);

// Takes the folder's descriptor for the rest of the process (a second call
// replaces the first). The path of the held folder, through the descriptor
// ("/proc/self/fd/N") when the system resolves that to it, else its name;
// empty while none is held.
void qor_settings_dir_hold(int fd, const char *name);
const char *qor_settings_dir_path();
int qor_settings_dir_fd();
