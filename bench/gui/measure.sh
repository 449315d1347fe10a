#!/usr/bin/env bash
# The desktop program QorVqUI beside the reference Qt program qor-ref-tray (one
# main window with one QWebView, one tray icon), in the same run under Xvfb with
# trayer as the tray host and QT_XCB_GL_INTEGRATION=none:
#   - start-up: exec to the first Expose of the main window and exec to its
#     first painted frame (qor-x11-watch), a warm-up run each, then RUNS runs
#     each, interleaved; medians. QorVqUI runs as "QorVqUI x from-cli", which
#     shows its window with the first view its handshake with the agent draws,
#     so its figures include connecting and the handshake; only an Expose of
#     its 300-pixel main window counts, and the size and place it had then are
#     printed with the figure (an Expose of a "Corvane" window of another size
#     first is reported, not timed). The painted frame is the first picture
#     of that window that is not one colour, at the size the window has once
#     settled (the warm-up run's, SETTLE ms after its Expose: the real view,
#     here the connected one): a frame mapped at another size, or mapped and
#     left unpainted, does not count. The warm-up run also saves each
#     program's first painted frame (BUILD_DIR/bench/gui/<program>-first-frame.png);
#   - resident memory (VmRSS) SETTLE ms after the first Expose, medians;
#   - idle CPU (utime + stime of /proc/<pid>/stat) over IDLE seconds, both
#     programs side by side, QorVqUI connected to the real agent, with their
#     resident memory before and after.
# QorVqUI runs as a test user of its own beside the real agent and the stand-in
# service in private namespaces (tests/tools/run-in-ns.sh --root,
# qor-gui-sandbox); the agent signs in at its start.
# Prints "ratio ..." lines as the other benchmarks do, then plain figures.
#
#   sudo bench/gui/measure.sh [--out BUILD_DIR] [--runs N] [--idle SECONDS]
#
# BUILD_DIR defaults to out/bench. Without QorVqUI in it the reference is
# measured alone. Needs root (namespaces), Xvfb and trayer.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
self=$src/bench/gui/measure.sh
out=$src/out/bench
runs=10
idle=30
stage=
shots=
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    --stage) stage=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    *) echo "usage: $0 [--out BUILD_DIR] [--runs N] [--idle SECONDS]" >&2; exit 2 ;;
  esac
done
args=(--out "$out" --runs "$runs" --idle "$idle")
tools=$out/bench/gui
ui=$out/QorVqUI
ref_title="Qor reference tray"
ui_title="Corvane"
# Only the main window, the 300-pixel panel, is timed: the other "Corvane"
# windows (prompts, notices) have other widths.
ui_watch=(--width 300)
ref_watch=()
settle_ms=2000

# ---- as the test user, beside the agent, with DISPLAY set -------------------
ms_now() { date +%s%3N; }
# The programs' output, on the way out after a failure.
fail() {
  echo "$1; the programs' output (end):" >&2
  tail -n 40 "$work/programs.log" >&2
  exit 1
}
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || fail "process $1 ended early"; }
# utime + stime in clock ticks; the fields counted after the name's ')'.
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || fail "process $1 ended early"
  sed 's/.*) //' <<<"$stat" | awk '{ print $12 + $13 }'
}
# Context switches of the GUI thread (the one an animation or a timer wakes).
switches() {
  awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }' "/proc/$1/task/$1/status" 2>/dev/null ||
    fail "process $1 ended early"
}
threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2>/dev/null || fail "process $1 ended early"; }
median() { { grep -v nan || true; } | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
                              else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# watch NAME TITLE program args...: starts the program under the watcher in
# the background (with NAME_watch's options, and SHOT's when set); its lines go
# to $work/NAME.watch. The watcher keeps the program until release NAME (10
# minutes at most).
watch() {
  local name=$1 title=$2 opts="${1}_watch[@]"
  shift 2
  local extra=("${!opts}")
  [ -z "${SHOT:-}" ] || extra+=(--shot "$SHOT")
  : >"$work/$name.watch"
  "$tools/qor-x11-watch" --name "$title" "${extra[@]}" --timeout 30000 --hold 600000 -- "$@" \
    >"$work/$name.watch" 2>>"$work/programs.log" &
  eval "${name}_watcher=\$!"
}
# release NAME: ends the program and its watcher.
release() {
  local watcher_var=${1}_watcher
  kill "${!watcher_var}"
  wait "${!watcher_var}"
}
# On the way out: the watchers still holding a program end it.
stop_watchers() {
  local w
  for w in ${ref_watcher:-} ${ui_watcher:-}; do
    kill "$w" 2>/dev/null && wait "$w" 2>/dev/null || true
  done
}
# wait_paint NAME: waits for the watcher's first-Expose line and then for its
# painted-frame line; sets PID, MS (to the Expose) and PAINTED (to the painted
# frame, "nan" when none came within the watcher's 5 s).
wait_paint() {
  local name=$1 watcher_var=${1}_watcher line painted
  while :; do
    line=$(grep -E '^(expose|map)-ms ' "$work/$name.watch" || true)
    painted=$(grep -E '^painted-ms ' "$work/$name.watch" || true)
    [ -n "$line" ] && [ -n "$painted" ] && break
    kill -0 "${!watcher_var}" 2>/dev/null ||
      fail "$name: no window within 30 s, or no painted frame within 5 s of its Expose"
    sleep 0.02
  done
  PID=$(awk '/^pid / { print $2 }' "$work/$name.watch")
  MS=${line#* }
  PAINTED=$(awk '{ print ($2 == "none" ? "nan" : $2) }' <<<"$painted")
  case "$line" in map-ms*) echo "$name: window mapped before it could be watched; its map time counts" >&2 ;; esac
}

# one_run NAME TITLE program args...: one start-up run; appends the time and
# the resident memory SETTLE ms after the first paint to $work/NAME.{ms,rss},
# the timed window's size and place to NAME.sizes, and the Exposes of its
# windows of other sizes before it to NAME.other.
one_run() {
  local name=$1 title=$2 mark
  shift 2
  mark=$({ cat "$gui_log" 2>/dev/null || true; } | wc -l)
  watch "$name" "$title" "$@"
  wait_paint "$name"
  sleep "$(awk -v m="$settle_ms" 'BEGIN { print m / 1000 }')"
  echo "$MS" >>"$work/$name.ms"
  settled_size "$(awk '/^window / { print $2 }' "$work/$name.watch")" >"$work/$name.settled"
  echo "$PAINTED" >>"$work/$name.painted"
  rss_kib "$PID" >>"$work/$name.rss"
  awk '/^window / { print $3 }' "$work/$name.watch" >>"$work/$name.sizes"
  grep '^other-' "$work/$name.watch" >>"$work/$name.other" || true
  release "$name"
  [ "$name" != ui ] || handshake_wait "$mark" >>"$work/ui.wait"
}

# "WIDTH HEIGHT" of window $1 now.
settled_size() {
  xwininfo -id "$1" 2>/dev/null | awk '/^ +Width:/ { w = $2 } /^ +Height:/ { h = $2 } END { print w, h }'
}

# The milliseconds from the handshake's first answer (the configuration) to
# its second in the GUI log's lines after line $1 (the last run's, written
# out as the program ends): the agent sends its answers to the GUI at least
# 200 ms apart, so the second waits for that spacing, whether the program
# waits it out before its request or the agent after it.
gui_log=$HOME/.Corvane/QorVqUI.log
handshake_wait() {
  for _ in $(seq 50); do
    tail -n +"$(($1 + 1))" "$gui_log" 2>/dev/null | grep -q 'Handshake State: 5/5' && break
    sleep 0.1
  done
  tail -n +"$(($1 + 1))" "$gui_log" 2>/dev/null | awk '
    function ms(line,  t) { if (!match(line, /[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9][0-9]/)) return -1
                            split(substr(line, RSTART, RLENGTH), t, ":"); return ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }
    # The answer may have come before it was read: the line says how long.
    /Handshake State: 3\/5/ { sent = ms($0); if (match($0, /came [0-9]+ ms before/)) sent -= substr($0, RSTART + 5, RLENGTH - 15) }
    /Handshake State: 5\/5/ { if (sent >= 0) wait = ms($0) - sent }
    END { print (wait == "" ? "nan" : wait) }'
}

measure() {
  work=$(mktemp -d "$HOME/gui-bench.XXXXXX")
  trap 'stop_watchers; rm -rf "$work"' EXIT
  export QT_XCB_GL_INTEGRATION=none
  unset QT_QPA_PLATFORM
  local have_ui=0 i
  [ -x "$ui" ] && have_ui=1
  [ "$have_ui" -eq 1 ] || echo "QorVqUI is not built in $out: the reference alone"

  # Warm-up runs, not counted; each saves its first painted frame.
  SHOT=${shots:+$shots/qor-ref-tray-first-frame.ppm} one_run ref "$ref_title" "$tools/qor-ref-tray"
  [ "$have_ui" -eq 0 ] || SHOT=${shots:+$shots/QorVqUI-first-frame.ppm} one_run ui "$ui_title" "$ui" x from-cli
  # From now on a painted frame counts at the size the warm-up's window settled at.
  local w h
  read -r w h <"$work/ref.settled"
  ref_watch+=(--height "$h")
  if [ "$have_ui" -eq 1 ]; then
    read -r w h <"$work/ui.settled"
    ui_watch+=(--height "$h")
  fi
  echo "painted frames count at the settled heights: qor-ref-tray ${ref_watch[*]}, QorVqUI ${ui_watch[*]}" >&2
  rm -f "$work"/*.ms "$work"/*.painted "$work"/*.rss "$work"/*.sizes "$work"/*.other "$work"/*.wait
  for i in $(seq "$runs"); do
    if [ $((i % 2)) -eq 1 ] || [ "$have_ui" -eq 0 ]; then
      one_run ref "$ref_title" "$tools/qor-ref-tray"
      [ "$have_ui" -eq 0 ] || one_run ui "$ui_title" "$ui" x from-cli
    else
      one_run ui "$ui_title" "$ui" x from-cli
      one_run ref "$ref_title" "$tools/qor-ref-tray"
    fi
  done

  # Idle, both side by side.
  local names=ref n
  watch ref "$ref_title" "$tools/qor-ref-tray"
  if [ "$have_ui" -eq 1 ]; then
    watch ui "$ui_title" "$ui" x from-cli
    names="ref ui"
  fi
  declare -A pid t0 r0 s0 n0
  for n in $names; do wait_paint "$n"; pid[$n]=$PID; done
  sleep "$(awk -v m="$settle_ms" 'BEGIN { print m / 1000 }')"
  if [ -n "$shots" ]; then
    xwininfo -root -tree >"$shots/idle-windows.txt" 2>/dev/null || true
    ! command -v import >/dev/null || import -window root "$shots/idle.png" 2>/dev/null || true
  fi
  local start end
  start=$(ms_now)
  for n in $names; do
    awk '/^window / { print $3 }' "$work/$n.watch" >"$work/$n.idle-window"
    t0[$n]=$(cpu_ticks "${pid[$n]}")
    r0[$n]=$(rss_kib "${pid[$n]}")
    s0[$n]=$(switches "${pid[$n]}")
    n0[$n]=$(threads "${pid[$n]}")
  done
  sleep "$idle"
  end=$(ms_now)
  local hz
  hz=$(getconf CLK_TCK)
  for n in $names; do
    local t1 r1 s1
    t1=$(cpu_ticks "${pid[$n]}")
    r1=$(rss_kib "${pid[$n]}")
    s1=$(switches "${pid[$n]}")
    awk -v a="${s0[$n]}" -v b="$s1" -v ms=$((end - start)) 'BEGIN { printf "%.1f\n", (b - a) * 1000 / ms }' \
      >"$work/$n.wakeups"
    awk -v a="${t0[$n]}" -v b="$t1" -v hz="$hz" -v ms=$((end - start)) \
      'BEGIN { printf "%.3f\n", (b - a) * 100000 / hz / ms }' >"$work/$n.cpu"
    echo "${r0[$n]} $r1" >"$work/$n.idle-rss"
    echo "${n0[$n]} -> $(threads "${pid[$n]}")" >"$work/$n.threads"
  done
  for n in $names; do release "$n"; done

  report "$have_ui"
}

report() {
  local have_ui=$1 n
  declare -A ms painted rss
  for n in ref ui; do
    [ -f "$work/$n.ms" ] || continue
    ms[$n]=$(median <"$work/$n.ms")
    painted[$n]=$(median <"$work/$n.painted")
    rss[$n]=$(median <"$work/$n.rss")
  done
  if [ "$have_ui" -eq 1 ]; then
    awk -v u="${ms[ui]}" -v r="${ms[ref]}" -v k="$runs" 'BEGIN { q = u / r;
      printf "ratio QorVqUI/qor-ref-tray start-up, exec to the first Expose of the main window at its view'"'"'s size, median of %d (QorVqUI includes connecting to the running agent and the handshake): %.2f (target 1.2: %s)\n", k, q, q <= 1.2 ? "met" : "missed" }'
    # The agent's answers come at least 200 ms apart: the handshake's second
    # answer cannot come sooner after the first. What the program does
    # meanwhile (the windows left for later) is not taken off.
    paste -d' ' "$work/ui.ms" "$work/ui.wait" | awk '$2 != "nan" { print $1 - ($2 < 200 ? $2 : 200) }' >"$work/ui.less-wait"
    awk -v u="$(median <"$work/ui.less-wait")" -v r="${ms[ref]}" 'BEGIN { q = u / r;
      printf "ratio QorVqUI/qor-ref-tray start-up less the 200 ms between the handshake'"'"'s two answers (the agent spaces its answers to the GUI): %.2f (target 1.2: %s)\n", q, q <= 1.2 ? "met" : "missed" }'
    # What a user sees: the first painted frame of the real view. The goal
    # leaves the agent's 200 ms spacing on top of the reference's own frame.
    awk -v u="${painted[ui]}" -v r="${painted[ref]}" -v k="$runs" 'BEGIN { q = u / r; g = r + 200;
      printf "ratio QorVqUI/qor-ref-tray start-up, exec to the first painted frame of the main window'"'"'s real view, median of %d: %.2f (goal: within the reference'"'"'s frame + 200 ms, %.1f ms: %s)\n", k, q, g, u <= g ? "met" : "missed" }'
    awk -v u="${rss[ui]}" -v r="${rss[ref]}" 'BEGIN { q = u / r;
      printf "ratio QorVqUI/qor-ref-tray resident memory after start: %.2f (target 1.2: %s)\n", q, q <= 1.2 ? "met" : "missed" }'
    awk -v c="$(cat "$work/ui.cpu")" -v s="$idle" 'BEGIN {
      printf "figure QorVqUI idle CPU over %d s, connected to the agent: %.3f %% (target under 1 %%: %s)\n", s, c, c < 1 ? "met" : "missed" }'
  fi
  for n in ref ui; do
    [ -f "$work/$n.ms" ] || continue
    local prog=qor-ref-tray
    [ "$n" = ui ] && prog=QorVqUI
    [ "$n" != ui ] || echo "$prog: the handshake's second answer came $(paste -sd' ' "$work/ui.wait") ms after its first (at least the agent's 200 ms spacing; the windows left for later are made meanwhile)"
    echo "$prog: start-up median ${ms[$n]} ms (runs: $(paste -sd' ' "$work/$n.ms"); window timed at $(sort "$work/$n.sizes" | uniq -c | awk '{ printf "%s%s (%d runs)", (NR > 1 ? ", " : ""), $2, $1 }'))"
    if [ -s "$work/$n.other" ]; then
      echo "$prog: before it, Exposes of its windows of another size: $(awk '{ print $3 }' "$work/$n.other" | sort | uniq -c | awk '{ printf "%s%s (%d runs)", (NR > 1 ? ", " : ""), $2, $1 }')"
    elif [ "$n" = ui ]; then
      echo "$prog: no window of another size was exposed before it"
    fi
    echo "$prog: first frame painted ${painted[$n]} ms after exec (median; runs: $(paste -sd' ' "$work/$n.painted"))"
    echo "$prog: resident after start median $(awk -v k="${rss[$n]}" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
    read -r a b <"$work/$n.idle-rss"
    echo "$prog: idle CPU $(cat "$work/$n.cpu") % over $idle s (window timed $(cat "$work/$n.idle-window")), $(cat "$work/$n.wakeups") GUI-thread wake-ups/s, threads $(cat "$work/$n.threads"); resident $(awk -v a="$a" -v b="$b" \
      'BEGIN { printf "%.1f MiB before, %.1f MiB after (%+.1f MiB)", a / 1024, b / 1024, (b - a) / 1024 }')"
  done
}

# ---- as root inside the namespaces: the display, the tray host, the sandbox --
stop_display() {
  [ -z "$trayer_pid" ] || kill "$trayer_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
display() {
  local dpy
  work=$(mktemp -d "$HOME/gui-display.XXXXXX")
  "$src/tests/tools/x11-socket-dir.sh"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trayer_pid=
  trap 'stop_display' EXIT
  for _ in $(seq 100); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.05; done
  dpy=$(head -n 1 "$work/display")
  [ -n "$dpy" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; return 1; }
  export DISPLAY=":$dpy"
  trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
  trayer_pid=$!
  sleep 0.5
  # The built-in sign-in after the clear FIPS status notice (else the desktop
  # program stops its handshake), then the connected status once more: the
  # agent answers the program's retrieve-last-state with the last message it
  # had, and after the sign-in's closing notice the program would stay on its
  # connecting display with the animation running.
  local gateways='<gateway-list type="external" user="demo"><entry><gateway>gw-east.example.test</gateway><description>East</description><tunnel>yes</tunnel><location>East coast</location><authenticated>yes</authenticated></entry><entry><gateway>gw-west.example.test</gateway><description>West</description><tunnel>yes</tunnel><location>West coast</location><authenticated>no</authenticated></entry></gateway-list><portal>portal.example.test</portal>'
  local connected="<response><type>status</type><status>Connected</status><portal-status>Connected</portal-status><state>Connected</state><error></error><on-demand>no</on-demand><user-name>demo</user-name><username-type>regular</username-type><connect-mode>0</connect-mode><server-ip>198.51.100.7</server-ip><local-ip>10.8.0.2</local-ip><protocol>IPSec</protocol><byte-sent>1024</byte-sent><byte-received>2048</byte-received><uptime>5</uptime>$gateways</response>"
  printf 'wait-connect\nfips-notice\nsignin demo\nsend %s\n' "$connected" >"$work/service-script"
  # HOME (run-in-ns.sh's) belongs to the test user; $work is root's only.
  shots=$(mktemp -d "$HOME/gui-shots.XXXXXX")
  chown "$QOR_TEST_UID:$QOR_TEST_GID" "$shots"
  "$tools/qor-gui-sandbox" --script "$work/service-script" -- bash "$self" --stage measure "${args[@]}" \
    --shots "$shots"
  # The screen and the window tree at the start of the idle time and the
  # first painted frames, kept in the build folder.
  cp "$shots"/idle* "$tools/" 2>/dev/null || true
  local ppm
  for ppm in "$shots"/*-first-frame.ppm; do
    [ -f "$ppm" ] || continue
    convert "$ppm" "$tools/$(basename "$ppm" .ppm).png" 2>/dev/null || cp "$ppm" "$tools/"
  done
}

case "$stage" in
  measure) measure ;;
  display) display ;;
  "")
    [ "$(id -u)" -eq 0 ] || { echo "needs root for private namespaces" >&2; exit 77; }
    for prog in "$tools/qor-ref-tray" "$tools/qor-x11-watch" "$tools/qor-gui-sandbox"; do
      [ -x "$prog" ] || { echo "$prog is not built" >&2; exit 77; }
    done
    for prog in Xvfb trayer; do
      command -v "$prog" >/dev/null || { echo "$prog is not installed" >&2; exit 77; }
    done
    echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $runs runs each, idle $idle s"
    # A user of its build folder's own: QorVqUI ends the other QorVqUI
    # processes of its user, so neither the suites nor another checkout's
    # measurement may share it.
    QOR_TEST_USER=qorbench$(printf '%s' "$out" | md5sum | cut -c1-5)
    export QOR_TEST_USER
    exec "$src/tests/tools/run-in-ns.sh" --root -- bash "$self" --stage display "${args[@]}"
    ;;
  *) exit 2 ;;
esac
