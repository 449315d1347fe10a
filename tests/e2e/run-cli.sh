#!/usr/bin/env bash
# scripts/run --for N keeps the agent up in its sandbox; scripts/cli reaches it
# from another shell and gets a reply, and says so clearly when no run is up.
#
#   run-cli.sh BUILD-FOLDER
set -euo pipefail
out=${1:?usage: run-cli.sh BUILD-FOLDER}
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ] || ! unshare -n -i true 2>/dev/null; then
  echo "SKIP: private namespaces need root" >&2
  exit 77
fi
QOR_RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qor-run-cli.XXXXXX")
export QOR_RUN_DIR
chmod 0755 "$QOR_RUN_DIR"
run_pid=""
finish() {
  [ -n "$run_pid" ] && wait "$run_pid" 2>/dev/null || true
  rm -rf "$QOR_RUN_DIR"
}
trap finish EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$QOR_RUN_DIR/run.log" ] && tail -n 20 "$QOR_RUN_DIR/run.log" >&2; exit 1; }

expect_no_run() {
  local rc=0
  "$top/scripts/cli" show status >"$QOR_RUN_DIR/cli.out" 2>"$QOR_RUN_DIR/cli.err" || rc=$?
  [ "$rc" -eq 1 ] || fail "$1: scripts/cli exited $rc"
  grep -q "no running sandbox" "$QOR_RUN_DIR/cli.err" || fail "$1: $(cat "$QOR_RUN_DIR/cli.err")"
}

expect_no_run "before the run"

"$top/scripts/run" --for 20 --no-gui --out "$out" >"$QOR_RUN_DIR/run.log" 2>&1 &
run_pid=$!
for _ in $(seq 600); do
  [ -f "$QOR_RUN_DIR/sandbox" ] && break
  kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended before it recorded the run"
  sleep 0.1
done
[ -f "$QOR_RUN_DIR/sandbox" ] || fail "no run record after 60 s"

# The same run as another user's shell would reach it without root: refused clearly.
if getent passwd nobody >/dev/null; then
  rc=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$top/scripts/cli" show status \
    >/dev/null 2>"$QOR_RUN_DIR/cli.err" || rc=$?
  [ "$rc" -eq 1 ] && grep -q "sudo scripts/cli" "$QOR_RUN_DIR/cli.err" \
    || fail "without root: exit $rc, $(cat "$QOR_RUN_DIR/cli.err")"
fi

reply=$("$top/scripts/cli" show status) || fail "scripts/cli show status exited $?"
case "$reply" in
  *"<type>status</type>"*"<state>Connected</state>"*) ;;
  *) fail "unexpected reply: $reply" ;;
esac
echo "reply: $reply"

wait "$run_pid" || fail "scripts/run exited $?"
run_pid=""
[ ! -e "$QOR_RUN_DIR/sandbox" ] || fail "the run record outlived the run"
expect_no_run "after the run"

# A record left by a run that was killed names a pid that has ended.
printf 'pid=%s\nstart=1\nns=yes\nuid=1000\ngid=1000\nhome=/nonexistent\nout=%s\n' "$$" "$out" \
  >"$QOR_RUN_DIR/sandbox"
expect_no_run "with a stale record"
echo "PASS"
