#!/usr/bin/env bash
# Runs a command in private network and IPC namespaces (loopback up), so the fixed
# ports 4767/4769 and the queue key 1001 never clash between tests or with the
# machine, with HOME in a fresh temporary folder that is removed afterwards.
#
#   run-in-ns.sh [--root] -- command [args...]
#
# By default the command runs as the test user QOR_TEST_USER (default qortest;
# uid 1000 or more). With --root it stays root inside the namespaces, so a test
# can start a peer as root and drop to the test user itself; QOR_TEST_USER,
# QOR_TEST_UID and QOR_TEST_GID name that user, and with QOR_TEST_OTHER_USER
# set, QOR_TEST_OTHER_UID and QOR_TEST_OTHER_GID name a second one. Outside the
# suite a missing user is made (tests/tools/test-users.sh); inside it
# (QOR_TEST_USERS_FIXTURE names the fixture that makes them) it is an error.
# The command gets TERM when this script ends before it. Exits 77 (skipped)
# when namespaces are not available.
set -euo pipefail

stay_root=0
while [ $# -gt 0 ]; do
  case "$1" in
    --root) stay_root=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--root] -- command [args...]" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: private namespaces need root" >&2
  exit 77
fi

# The suite's users are made once before its tests, one at a time (the
# qor_test_users fixture, tests/tools/test-users.sh): under the suite
# (QOR_TEST_USERS_FIXTURE set) a missing user is an error, not made here.
user_problem() {
  local u=$1 id
  if ! getent passwd "$u" >/dev/null; then
    if [ -n "${QOR_TEST_USERS_FIXTURE:-}" ]; then
      echo "test user $u does not exist: the $QOR_TEST_USERS_FIXTURE fixture makes it (ctest runs it first unless -FS/-FA skip it)"
      return 0
    fi
    "$(dirname "$0")/test-users.sh" "$u" >&2 || { echo "cannot make the test user $u"; return 0; }
  fi
  id=$(id -u "$u")
  if [ "$id" -lt 1000 ] || [ "$id" -ge 65534 ]; then
    echo "test user $u has uid $id, outside 1000..65533"
  fi
}
user=${QOR_TEST_USER:-qortest}
problem=$(user_problem "$user")
[ -z "$problem" ] || { echo "$problem" >&2; exit 1; }
uid=$(id -u "$user")
gid=$(id -g "$user")
# Another user of the suite's own, for the tests that act as one.
if [ -n "${QOR_TEST_OTHER_USER:-}" ]; then
  problem=$(user_problem "$QOR_TEST_OTHER_USER")
  [ -z "$problem" ] || { echo "$problem" >&2; exit 1; }
  [ "$QOR_TEST_OTHER_USER" != "$user" ] || { echo "the other test user is the test user $user" >&2; exit 1; }
  QOR_TEST_OTHER_UID=$(id -u "$QOR_TEST_OTHER_USER")
  QOR_TEST_OTHER_GID=$(id -g "$QOR_TEST_OTHER_USER")
  export QOR_TEST_OTHER_USER QOR_TEST_OTHER_UID QOR_TEST_OTHER_GID
fi

# Named for the user and this shell, so a later run of the user can tell a
# folder that a killed run left (scripts/run removes those).
home=$(mktemp -d "${TMPDIR:-/tmp}/qor-home.$user.$$.XXXXXX")
trap 'rm -rf "$home"' EXIT
chown "$uid:$gid" "$home"
chmod 0700 "$home"
# A runtime folder of the test's own, so Qt never falls back to a shared /tmp path.
mkdir -m 0700 "$home/.runtime"
chown "$uid:$gid" "$home/.runtime"

export HOME="$home" XDG_RUNTIME_DIR="$home/.runtime" QOR_TEST_USER="$user" QOR_TEST_UID="$uid" QOR_TEST_GID="$gid"
if ! unshare -n -i true 2>/dev/null; then
  echo "SKIP: unshare -n -i is not permitted here" >&2
  exit 77
fi
# The command gets TERM when this shell ends, however it ends (also by KILL).
if [ "$stay_root" -eq 1 ]; then
  setpriv --pdeathsig TERM -- unshare -n -i -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
else
  setpriv --pdeathsig TERM -- unshare -n -i -- sh -c 'ip link set lo up && exec setpriv --reuid="$QOR_TEST_UID" --regid="$QOR_TEST_GID" --clear-groups --pdeathsig TERM -- "$@"' sh "$@"
fi
