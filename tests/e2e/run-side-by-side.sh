#!/usr/bin/env bash
# Two scripts/run side by side on one machine: each takes a test user of its
# own from the pool and reaches "connected", and a third run asking for the
# first run's user is refused while the first lives. Without the GUI both
# answer scripts/cli; with it (under Xvfb each, MODE "gui") both desktop
# programs sign in, collect their logs and still run once both are through.
#
#   run-side-by-side.sh BUILD-FOLDER USER-PREFIX [no-gui|gui]
set -euo pipefail
out=${1:?usage: run-side-by-side.sh BUILD-FOLDER USER-PREFIX}
prefix=${2:-qor}
mode=${3:-no-gui}
top=$(cd "$(dirname "$0")/../.." && pwd -P)
if [ "$(id -u)" -ne 0 ] || ! unshare -n -i true 2>/dev/null; then
  echo "SKIP: private namespaces need root" >&2
  exit 77
fi
unset QOR_TEST_USER QOR_RUN_DIR
export QOR_RUN_USER_PREFIX=${prefix}pair
[ "$mode" = gui ] && QOR_RUN_USER_PREFIX=${prefix}guipair
unset DISPLAY
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qor-side-by-side.XXXXXX")
chmod 0755 "$tmp"
pids=()
declare -A run_pid
# Ends the runs: TERM to each run's own script inside the namespaces (the pid
# its record names), which stops its programs; a run not recorded yet gets
# TERM itself.
stop_runs() {
  local r p
  for r in a b; do
    p=$(sed -n 's/^pid=//p' "$tmp/$r/sandbox" 2>/dev/null) || true
    if [ -n "$p" ] && kill -TERM "$p" 2>/dev/null; then continue; fi
    [ -z "${run_pid[$r]:-}" ] || kill -TERM "${run_pid[$r]}" 2>/dev/null || true
  done
  return 0
}
finish() {
  stop_runs
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap finish EXIT
# shellcheck source=tests/e2e/run-lib.sh
. "$top/tests/e2e/run-lib.sh"
field() { sed -n "s/^$2=//p" "$tmp/$1/sandbox"; }

# Starts run $1 in the background; waits for its record.
start_run() {
  mkdir -m 0755 "$tmp/$1"
  local gui_arg=--no-gui
  [ "$mode" = gui ] && gui_arg=--yes-gui
  # No --for: each run stays until stop_runs ends both once the checks are through.
  QOR_RUN_DIR=$tmp/$1 "$top/scripts/run" "$gui_arg" --out "$out" >"$tmp/$1.log" 2>&1 &
  pids+=($!)
  run_pid[$1]=$!
  wait_run "$1" 300 test -f "$tmp/$1/sandbox" || fail "run $1: no record $tmp/$1/sandbox after 300 s"
}
# Polls "${@:3}" for at most $2 s while run $1 lives; fails at once when the
# run has ended without it.
wait_run() {
  local r=$1 end=$((SECONDS + $2))
  shift 2
  until "$@"; do
    kill -0 "${run_pid[$r]}" 2>/dev/null || "$@" || fail "run $r ended (see $tmp/$r.log) before: $*"
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
start_run a
start_run b
ua=$(field a uid) ub=$(field b uid)
[ "$ua" != "$ub" ] || fail "both runs use uid $ua"
grep -q "the test user $QOR_RUN_USER_PREFIX" "$tmp/a.log" || fail "run a: no pool user named"
user_a=$(getent passwd "$ua" | cut -d: -f1) user_b=$(getent passwd "$ub" | cut -d: -f1)
if [ "$mode" = gui ]; then
  for r in a b; do
    wait_run "$r" 480 grep -q "^== running" "$tmp/$r.log" || fail "run $r: not through its views (\"== running\" in $tmp/$r.log) after 480 s"
    grep -q "== Collect Logs saved" "$tmp/$r.log" || fail "run $r: the GUI did not go through sign-in and Collect Logs"
  done
  # Both desktop programs are still there: neither start ended the other.
  n=$(pgrep -c -x QorVqUI -u "$user_a,$user_b" || true)
  [ "$n" -eq 2 ] || fail "$n QorVqUI of $user_a and $user_b left, not 2"
  echo "both desktop programs run: $user_a, $user_b"
else
  for r in a b; do
    reply=$(QOR_RUN_DIR=$tmp/$r "$top/scripts/cli" show status) || fail "scripts/cli for run $r exited $?"
    case "$reply" in
      *"<state>Connected</state>"*) echo "run $r (uid $(field "$r" uid)): connected" ;;
      *) fail "run $r: unexpected reply: $reply" ;;
    esac
  done
fi

# The first run's user, asked for by name, is refused while that run lives.
mkdir -m 0755 "$tmp/c"
rc=0
QOR_TEST_USER=$user_a QOR_RUN_DIR=$tmp/c timeout 60 "$top/scripts/run" --for 1 --no-gui --out "$out" \
  >"$tmp/c.log" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q "another run uses the test user $user_a" "$tmp/c.log" ||
  fail "a third run as $user_a: exit $rc, $(cat "$tmp/c.log")"
[ ! -e "$tmp/c/sandbox" ] || fail "the refused run recorded itself"

# Both end cleanly on TERM, each removing its own record.
stop_runs
for p in "${pids[@]}"; do
  rc=0
  wait "$p" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 130 ] || fail "a run exited with $rc"
done
pids=()
[ ! -e "$tmp/a/sandbox" ] && [ ! -e "$tmp/b/sandbox" ] || fail "a record outlived its run"
echo "PASS"
