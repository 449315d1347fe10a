#!/usr/bin/env bash
# Checks what run-in-ns.sh promises: loopback up and alone, a private IPC
# namespace, an ordinary uid and a private writable HOME.
set -eu
fail() { echo "FAIL: $*" >&2; exit 1; }
uid=$(id -u)
[ "$uid" -ge 1000 ] && [ "$uid" -lt 65534 ] || fail "uid $uid"
case "$HOME" in /tmp/*|"${TMPDIR:-/tmp}"/*) ;; *) fail "HOME $HOME is not temporary" ;; esac
touch "$HOME/probe" || fail "HOME not writable"
[ "$(stat -c %a "$HOME")" = 700 ] || fail "HOME mode"
ip -o link show lo | grep -q 'UP' || fail "lo is down"
[ "$(ip -o link show | wc -l)" -eq 1 ] || fail "more links than lo"
[ "$(ipcs -q | grep -c '^0x')" -eq 0 ] || fail "IPC namespace holds queues"
echo "namespace ok: uid $uid home $HOME"
