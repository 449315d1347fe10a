#!/usr/bin/env bash
# Two scripts/run side by side on one machine: each takes a test user of its
# own from the pool, both reach "connected" and answer scripts/cli, and a
# third run asking for the first run's user is refused while the first lives.
#
#   run-side-by-side.sh BUILD-FOLDER USER-PREFIX
set -euo pipefail
out=${1:?usage: run-side-by-side.sh BUILD-FOLDER USER-PREFIX}
prefix=${2:-qor}
top=$(cd "$(dirname "$0")/../.." && pwd -P)
if [ "$(id -u)" -ne 0 ] || ! unshare -n -i true 2>/dev/null; then
  echo "SKIP: private namespaces need root" >&2
  exit 77
fi
unset QOR_TEST_USER QOR_RUN_DIR
export QOR_RUN_USER_PREFIX=${prefix}pair
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qor-side-by-side.XXXXXX")
chmod 0755 "$tmp"
pids=()
# The runs end by themselves (--for).
finish() {
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/*.log; do echo "---- $f" >&2; tail -n 15 "$f" >&2; done
  exit 1
}
field() { sed -n "s/^$2=//p" "$tmp/$1/sandbox"; }

# Starts run $1 in the background; waits for its record.
start_run() {
  mkdir -m 0755 "$tmp/$1"
  QOR_RUN_DIR=$tmp/$1 "$top/scripts/run" --for 45 --no-gui --out "$out" >"$tmp/$1.log" 2>&1 &
  pids+=($!)
  local pid=$!
  for _ in $(seq 900); do
    [ -f "$tmp/$1/sandbox" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "run $1 ended before it recorded itself"
    sleep 0.1
  done
  fail "run $1: no record after 90 s"
}
start_run a
start_run b
ua=$(field a uid) ub=$(field b uid)
[ "$ua" != "$ub" ] || fail "both runs use uid $ua"
grep -q "the test user ${prefix}pair" "$tmp/a.log" || fail "run a: no pool user named"
for r in a b; do
  reply=$(QOR_RUN_DIR=$tmp/$r "$top/scripts/cli" show status) || fail "scripts/cli for run $r exited $?"
  case "$reply" in
    *"<state>Connected</state>"*) echo "run $r (uid $(field "$r" uid)): connected" ;;
    *) fail "run $r: unexpected reply: $reply" ;;
  esac
done

# The first run's user, asked for by name, is refused while that run lives.
user_a=$(getent passwd "$ua" | cut -d: -f1)
mkdir -m 0755 "$tmp/c"
rc=0
QOR_TEST_USER=$user_a QOR_RUN_DIR=$tmp/c timeout 60 "$top/scripts/run" --for 1 --no-gui --out "$out" \
  >"$tmp/c.log" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q "another run uses the test user $user_a" "$tmp/c.log" ||
  fail "a third run as $user_a: exit $rc, $(cat "$tmp/c.log")"
[ ! -e "$tmp/c/sandbox" ] || fail "the refused run recorded itself"

# Both end cleanly, each removing its own record.
for p in "${pids[@]}"; do wait "$p" || fail "a run exited with $?"; done
pids=()
[ ! -e "$tmp/a/sandbox" ] && [ ! -e "$tmp/b/sandbox" ] || fail "a record outlived its run"
echo "PASS"
