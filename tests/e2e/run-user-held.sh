#!/usr/bin/env bash
# Nothing but a live run holds its test user. Another user cannot open the
# run locks, so a lock that user holds keeps no run from the test user; and a
# run killed with KILL (its script inside the namespaces, or the scripts/run
# that was started) leaves none of its programs behind and its user free for
# the next run, which removes the temporary HOME and work folder it left.
# The X socket and lock files a killed GUI run's server leaves in /tmp are
# removed by the test, also when the test itself is killed.
#
#   run-user-held.sh BUILD-FOLDER USER-PREFIX
set -euo pipefail
out=${1:?usage: run-user-held.sh BUILD-FOLDER USER-PREFIX}
prefix=${2:-qor}
top=$(cd "$(dirname "$0")/../.." && pwd -P)
if [ "$(id -u)" -ne 0 ] || ! unshare -n -i true 2>/dev/null || ! getent passwd nobody >/dev/null; then
  echo "SKIP: private namespaces and another user need root" >&2
  exit 77
fi
unset QOR_TEST_USER QOR_RUN_DIR DISPLAY
user=${prefix}held
lock=/run/qor-run/$user.lock
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qor-user-held.XXXXXX")
chmod 0755 "$tmp"
# The runs' temporary folders, apart from everything else on the machine.
runtmp=$tmp/tmp
mkdir -m 1777 "$runtmp"
uid=$(id -u "$user" 2>/dev/null || echo none)
# The X servers of the GUI runs die by KILL with their run and leave their
# socket and lock in the shared /tmp. Only the files of the displays these
# runs recorded are removed, and only while they are the test user's with no
# server of that user behind them: another server that took the number since
# is left alone.
ours() { [ -e "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %u -- "$1")" = "$uid" ]; }
note_displays() {
  { cat "$tmp/displays" "$runtmp"/qor-run.*/display 2>/dev/null || true; } | grep -x '[0-9]\{1,5\}' | sort -u \
    >"$tmp/displays.new" || true
  mv "$tmp/displays.new" "$tmp/displays"
}
# True when display $1 has nothing of the test user's left (after removing it).
x_files_removed() {
  local sock=/tmp/.X11-unix/X$1 lock=/tmp/.X$1-lock pid
  if ours "$lock"; then
    pid=$(head -c 16 "$lock" | tr -dc 0-9)
    [ -n "$pid" ] && [ "$(ps -o uid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$uid" ] && return 1
    rm -f -- "$lock"
  fi
  if ours "$sock" && ! pgrep -u "$uid" -x Xvfb >/dev/null; then
    [ -S "$sock" ] && rm -f -- "$sock"
  fi
  ! ours "$sock" && ! ours "$lock"
}
# Waits up to $1 s for the recorded displays' servers to end, removing their files.
remove_x_files() {
  local d end=$((SECONDS + $1)) left
  [ -f "$tmp/displays" ] || return 0
  while :; do
    left=""
    while read -r d; do x_files_removed "$d" || left+=" :$d"; done <"$tmp/displays"
    [ -z "$left" ] || [ "$SECONDS" -ge "$end" ] || { sleep 0.2; continue; }
    [ -z "$left" ] || echo "run-user-held.sh: the X files of display$left are still the test user's" >&2
    [ -z "$left" ]
    return
  done
}
pids=()
finish() {
  local p
  note_displays 2>/dev/null || true
  for p in ${pids[@]+"${pids[@]}"}; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_x_files 20 || true
  rm -rf "$tmp"
}
trap finish EXIT
# A KILL of this script (a ctest time-out) runs no trap: a guard that is no
# child of it (setsid -f) does the same once it has ended.
guard() {
  tmp=$1 runtmp=$2 uid=$3
  local me=$4 start=$5
  while [ "$(sed 's/.*) //' "/proc/$me/stat" 2>/dev/null | cut -d' ' -f20)" = "$start" ]; do sleep 1; done
  [ -d "$tmp" ] || exit 0
  note_displays
  remove_x_files 30
  rm -rf "$tmp"
}
setsid -f bash -c "$(declare -f ours note_displays x_files_removed remove_x_files guard); guard \"\$@\"" guard \
  "$tmp" "$runtmp" "$uid" "$$" "$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f20)" </dev/null >/dev/null 2>&1
# shellcheck source=tests/e2e/run-lib.sh
. "$top/tests/e2e/run-lib.sh"
fail_more() { ps -o pid,user,args -u "$user" || true; }
poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Run $1 as the test user ($2: --no-gui or --yes-gui) for $3 seconds once
# connected (300 when not given); waits for its record.
start_run() {
  mkdir -m 0755 "$tmp/$1"
  TMPDIR=$runtmp QOR_TEST_USER=$user QOR_RUN_DIR=$tmp/$1 "$top/scripts/run" --for "${3:-300}" "$2" --out "$out" \
    >"$tmp/$1.log" 2>&1 &
  run_pid=$!
  pids+=("$run_pid")
  for _ in $(seq 1800); do
    [ -f "$tmp/$1/sandbox" ] && return 0
    kill -0 "$run_pid" 2>/dev/null || fail "run $1 ended before it recorded itself"
    sleep 0.1
  done
  fail "run $1: no record after 180 s"
}
lock_free() { { flock -n 8; } 8<"$lock"; }
user_free() { ! pgrep -u "$user" >/dev/null && lock_free; }
# What the user's runs have in their TMPDIR.
run_folders() { find "$runtmp" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort; }
# Fails when a folder named in $1 (what the run before left) is still there.
check_removed() {
  local f
  for f in $1; do [ ! -e "$runtmp/$f" ] || fail "$2: the folder $f that the killed run left is still there"; done
}

# whom: "inside" kills the run's script in the namespaces (the recorded pid),
# "started" the scripts/run that was started.
# name | GUI | whom
cases=(
  "the run's script inside, KILL|--no-gui|inside"
  "the scripts/run started, KILL|--no-gui|started"
)
[ -x "$out/QorVqUI" ] && cases+=("the run's script inside, KILL, with the GUI under Xvfb|--yes-gui|inside")
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name gui whom <<<"$row"
  n=$((n + 1))
  if [ "$n" -eq 2 ]; then
    # Another user holding the lock left by the run before: it cannot open it.
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- flock -n "$lock" sleep 120 \
      >/dev/null 2>&1 &
    holder=$!
    pids+=("$holder")
    poll 10 eval '! kill -0 "$holder" 2>/dev/null || ! lock_free' || fail "the other user's holder neither ended nor locked"
  fi
  start_run "$n" "$gui"
  check_removed "${left:-}" "$name"
  grep -q "the agent as the test user $user" "$tmp/$n.log" || fail "$name: the run did not take $user"
  pgrep -u "$user" -x QorVqA >/dev/null || fail "$name: no agent of $user"
  target=$run_pid
  [ "$whom" = inside ] && target=$(sed -n 's/^pid=//p' "$tmp/$n/sandbox")
  kill -KILL "$target"
  poll 20 user_free || fail "$name: 20 s on, $user still runs $(pgrep -u "$user" | tr '\n' ' ')or its lock is held"
  # Before the next run removes this one's folder with its display number.
  note_displays
  remove_x_files 10 || fail "$name: the killed run's X server left its files"
  left=$(run_folders)
  echo "ok: $name${left:+ (left: $(echo $left))} at ${SECONDS}s"
done
# The next run of the user, which ends by itself, leaves nothing behind.
start_run last --no-gui 1
check_removed "$left" "the run after the last KILL"
poll 60 eval '! kill -0 "$run_pid" 2>/dev/null' || fail "the last run did not end 1 s after it connected"
[ -z "$(run_folders)" ] || fail "the last run left $(run_folders | tr '\n' ' ')"
echo "PASS"
