#!/usr/bin/env bash
# Makes the test users named on the command line that do not exist yet, one
# at a time under a machine-wide lock: useradd calls side by side lose each
# other's entries (also those of another checkout's suite or of scripts/run).
# Users that exist are kept as they are when this script made them: each
# made user carries the comment "qor test user" (older runs made them with no
# comment, a nologin shell and no home folder, which is taken as the same
# mark); any other account of that name is refused. Each has a private group
# (its primary group, named as the user, listing no members), as the agent's
# settings-folder check takes for a user-private-group login; a user made here
# earlier without one is given it. Needs root.
#
#   test-users.sh [--if-root] USER...
#
# --if-root: when not root, says so and exits 0 (the suite's fixture: the
# tests that need the users skip without root).
set -euo pipefail
if_root=0
[ "${1:-}" = --if-root ] && { if_root=1; shift; }
[ $# -gt 0 ] || { echo "usage: $0 [--if-root] USER..." >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  [ "$if_root" -eq 1 ] && { echo "not root: no test users made (the tests that need them skip)"; exit 0; }
  echo "test-users.sh: making users needs root" >&2
  exit 1
fi
mark="qor test user"
for user in "$@"; do
  case "$user" in
    '') echo "test-users.sh: an empty name is not a user name" >&2; exit 2 ;;
    [a-z_]*[!a-z0-9_-]* | [!a-z_]*) echo "test-users.sh: '$user' is not a user name" >&2; exit 2 ;;
  esac
  [ "${#user}" -le 32 ] || { echo "test-users.sh: '$user' is longer than 32 characters" >&2; exit 2; }
done

# Root's only (0600 in /run); a link in its place is refused.
lock=/run/qor-test-users.lock
[ ! -L "$lock" ] || { echo "test-users.sh: $lock is a link" >&2; exit 1; }
(umask 077 && : >>"$lock")
exec 8<"$lock"
flock -w 300 8 || { echo "test-users.sh: $lock stayed held for 300 s" >&2; exit 1; }
# True when the passwd entry on stdin is one this script made.
made_here() {
  local name pw uid gid gecos home shell
  IFS=: read -r name pw uid gid gecos home shell || return 1
  [ "$uid" -ge 1000 ] && [ "$shell" = /usr/sbin/nologin ] || return 1
  [ "$gecos" = "$mark" ] && return 0
  [ -z "$gecos" ] && [ "$home" = "/home/$name" ] && [ ! -e "$home" ]
}
# Makes the primary group of a user this script made its private group.
private_group() {
  local user=$1 name members gid
  gid=$(getent passwd "$user" | cut -d: -f4)
  IFS=: read -r name _ _ members < <(getent group "$gid") || true
  [ "$name" = "$user" ] && { [ -z "$members" ] || [ "$members" = "$user" ]; } && return 0
  getent group "$user" >/dev/null || groupadd "$user" ||
    { echo "test-users.sh: groupadd $user failed" >&2; return 1; }
  IFS=: read -r _ _ gid members < <(getent group "$user")
  if [ -n "$members" ] && [ "$members" != "$user" ]; then
    echo "test-users.sh: the group $user lists $members; not made $user's private group" >&2
    return 1
  fi
  usermod -g "$gid" "$user" || { echo "test-users.sh: usermod -g $gid $user failed" >&2; return 1; }
  echo "gave test user $user its private group (gid $gid)"
}
for user in "$@"; do
  if entry=$(getent passwd "$user"); then
    if made_here <<<"$entry"; then
      private_group "$user" || exit 1
      continue
    fi
    echo "test-users.sh: the account $user exists and was not made by this script" \
      "(uid, comment, home, shell: $(cut -d: -f3,5- <<<"$entry")); not used" >&2
    exit 1
  fi
  useradd --no-create-home --user-group --shell /usr/sbin/nologin --comment "$mark" --key UID_MIN=1000 "$user" ||
    { echo "test-users.sh: useradd $user failed" >&2; exit 1; }
  uid=$(getent passwd "$user" | cut -d: -f3) ||
    { echo "test-users.sh: useradd $user returned, but $user has no passwd entry" >&2; exit 1; }
  echo "made test user $user (uid $uid)"
done
