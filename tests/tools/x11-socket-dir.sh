#!/usr/bin/env bash
# Makes the X servers' socket folder /tmp/.X11-unix root's with mode 1777
# before an X server starts as a test user: on a fresh machine the first
# server would make it its own user's. As root only; otherwise it does nothing.
# The folder is changed through the current directory after entering it, so a
# link put in its place changes nothing.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exit 0
dir=/tmp/.X11-unix
[ ! -L "$dir" ] || { echo "x11-socket-dir.sh: $dir is a link; not used" >&2; exit 1; }
mkdir -m 1777 "$dir" 2>/dev/null || true
cd -P "$dir" 2>/dev/null || { echo "x11-socket-dir.sh: $dir is not a folder" >&2; exit 1; }
[ "$(pwd -P)" = "$dir" ] || { echo "x11-socket-dir.sh: $dir led to $(pwd -P); not changed" >&2; exit 1; }
[ "$(stat -c %u:%g:%a .)" = 0:0:1777 ] && exit 0
chown 0:0 . && chmod 1777 .
