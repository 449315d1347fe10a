#!/usr/bin/env bash
# The desktop harness's Xvfb, started as the test user on a machine whose
# /tmp/.X11-unix is missing or is a test user's, leaves it root's with mode
# 1777 and warns of nothing. Runs inside run-in-ns.sh --root, with /tmp a fresh
# tmpfs of a private mount namespace so the machine's own folder is untouched.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd -P)
[ "$(id -u)" -eq 0 ] && [ -n "${QOR_TEST_UID:-}" ] || { echo "SKIP: needs run-in-ns.sh --root" >&2; exit 77; }
command -v Xvfb >/dev/null && command -v trayer >/dev/null || { echo "SKIP: needs Xvfb and trayer" >&2; exit 77; }
if [ "${1:-}" != --inside ]; then
  unshare -m --propagation private true 2>/dev/null || { echo "SKIP: no private mount namespace" >&2; exit 77; }
  for start in missing user; do
    unshare -m --propagation private -- "$0" --inside "$start" || exit 1
  done
  echo PASS
  exit 0
fi
start=$2
# The checkout may be under /tmp, which the fresh tmpfs hides: the harness is
# reached through a descriptor of the checkout opened before the mount.
exec 9<"$top"
mount -t tmpfs -o mode=1777 qor-x11 /tmp
top=/proc/$$/fd/9
if [ "$start" = user ]; then
  mkdir -m 0755 /tmp/.X11-unix
  chown "$QOR_TEST_UID:$QOR_TEST_GID" /tmp/.X11-unix
fi
# shellcheck source=tests/desktop/lib.sh
. "$top/tests/desktop/lib.sh"
DT_WORK=$(mktemp -d /tmp/check-x11.XXXXXX) DT_HOME=$DT_WORK/home DT_SHOTS=$DT_WORK/shots
mkdir -m 0700 "$DT_HOME"
mkdir "$DT_SHOTS"
chown "$QOR_TEST_UID:$QOR_TEST_GID" "$DT_HOME"
chmod 0755 "$DT_WORK"
trap 'dt_end' EXIT
dt_start_x
owner=$(stat -c %u:%g:%a /tmp/.X11-unix)
[ "$owner" = 0:0:1777 ] || dt_fail "$start: /tmp/.X11-unix is $owner (uid:gid:mode), not 0:0:1777"
! grep -i "owner of /tmp/.X11-unix" "$DT_WORK/xvfb.log" || dt_fail "$start: Xvfb warned of the folder's owner"
echo "$start: /tmp/.X11-unix is root's, 1777"
