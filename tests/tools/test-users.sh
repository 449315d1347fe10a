#!/usr/bin/env bash
# Makes the test users named on the command line that do not exist yet, one
# at a time under a machine-wide lock: useradd calls side by side lose each
# other's entries (also those of another checkout's suite or of scripts/run).
# Users that exist are kept as they are. Needs root.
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
for user in "$@"; do
  case "$user" in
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
for user in "$@"; do
  getent passwd "$user" >/dev/null && continue
  useradd --no-create-home --shell /usr/sbin/nologin --key UID_MIN=1000 "$user" ||
    { echo "test-users.sh: useradd $user failed" >&2; exit 1; }
  uid=$(getent passwd "$user" | cut -d: -f3) ||
    { echo "test-users.sh: useradd $user returned, but $user has no passwd entry" >&2; exit 1; }
  echo "made test user $user (uid $uid)"
done
