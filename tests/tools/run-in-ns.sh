#!/usr/bin/env bash
# Runs a command in private network and IPC namespaces (loopback up), so the fixed
# ports 4767/4769 and the queue key 1001 never clash between tests or with the
# machine, with HOME in a fresh temporary folder that is removed afterwards.
#
#   run-in-ns.sh [--root] -- command [args...]
#
# By default the command runs as the test user (uid 1000 or more, created when
# missing). With --root it stays root inside the namespaces, so a test can start
# a peer as root and drop to the test user itself; QOR_TEST_USER, QOR_TEST_UID and
# QOR_TEST_GID name that user. The command gets TERM when this script ends
# before it. Exits 77 (skipped) when namespaces are not available.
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

user=${QOR_TEST_USER:-qortest}
if ! getent passwd "$user" >/dev/null; then
  # useradd serialises itself on /etc/passwd; a concurrent creator may win the race.
  useradd --no-create-home --shell /usr/sbin/nologin --key UID_MIN=1000 "$user" 2>/dev/null \
    || getent passwd "$user" >/dev/null
fi
uid=$(id -u "$user")
gid=$(id -g "$user")
if [ "$uid" -lt 1000 ] || [ "$uid" -ge 65534 ]; then
  echo "test user $user has uid $uid, outside 1000..65533" >&2
  exit 1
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
