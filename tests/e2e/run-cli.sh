#!/usr/bin/env bash
# scripts/run keeps the agent up in its sandbox until it is stopped; scripts/cli
# reaches it from another shell and gets a reply, and says so clearly when no
# run is up.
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
# Stops the run: TERM to its script inside the namespaces (the pid its record
# names), which stops its programs; before the record, TERM to the run itself.
stop_run() {
  local p
  p=$(sed -n 's/^pid=//p' "$QOR_RUN_DIR/sandbox" 2>/dev/null) || true
  [ -n "$p" ] && kill -TERM "$p" 2>/dev/null && return 0
  [ -z "$run_pid" ] || kill -TERM "$run_pid" 2>/dev/null || true
  return 0
}
finish() {
  if [ -n "$run_pid" ]; then
    stop_run
    wait "$run_pid" 2>/dev/null || true
  fi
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

# No --for: the run stays until the checks are through and the test stops it.
"$top/scripts/run" --no-gui --out "$out" >"$QOR_RUN_DIR/run.log" 2>&1 &
run_pid=$!
end=$((SECONDS + 240))
until [ -f "$QOR_RUN_DIR/sandbox" ]; do
  kill -0 "$run_pid" 2>/dev/null || [ -f "$QOR_RUN_DIR/sandbox" ] ||
    fail "scripts/run ended before it recorded the run (waited for $QOR_RUN_DIR/sandbox)"
  [ "$SECONDS" -lt "$end" ] || fail "no run record $QOR_RUN_DIR/sandbox after 240 s"
  sleep 0.1
done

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

# The examples of --help and of docs/running.md work as given: a request given
# whole without a uid gets the run's.
run_example() {
  local got
  got=$(eval "$top/$1") || fail "\"$1\" exited $?"
  case "$got" in
    *"$2"*) ;;
    *) fail "\"$1\" answered: $got" ;;
  esac
}
examples=0
while IFS= read -r example; do
  run_example "$example" "<response>"
  examples=$((examples + 1))
done < <("$top/scripts/cli" --help | sed -n 's/^#   \(scripts\/cli [a-z-].*\)$/\1/p')
[ "$examples" -ge 3 ] || fail "scripts/cli --help gave $examples examples"
run_example "$(sed -n 's/^    \(scripts\/cli raw .*\)$/\1/p' "$top/docs/running.md")" "<type>details</type>"
run_example "$(sed -n 's/^    \(scripts\/cli --gui --send .*\)$/\1/p' "$top/docs/running.md")" "<response>"

# A refused disconnect of the always-on connection says the state it stays in.
reply=$("$top/scripts/cli" disconnect) || fail "scripts/cli disconnect exited $?"
case "$reply" in
  *"<state>Connected</state>"*"It is always-on mode. Try disable instead."*) ;;
  *) fail "disconnect answered: $reply" ;;
esac

kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended before the checks were through"
stop_run
rc=0
wait "$run_pid" || rc=$?
run_pid=""
# 130: ended by TERM, cleanly.
[ "$rc" -eq 0 ] || [ "$rc" -eq 130 ] || fail "scripts/run exited $rc on TERM"
[ ! -e "$QOR_RUN_DIR/sandbox" ] || fail "the run record outlived the run"
expect_no_run "after the run"

# A record left by a run that was killed names a pid that has ended.
printf 'pid=%s\nstart=1\nns=yes\nuid=1000\ngid=1000\nhome=/nonexistent\nout=%s\n' "$$" "$out" \
  >"$QOR_RUN_DIR/sandbox"
expect_no_run "with a stale record"
echo "PASS"
