# The desktop harness, sourced by tests/desktop/desktop.sh and scripts/run.
# Runs as root inside tests/tools/run-in-ns.sh --root: the stand-in service as
# root, and Xvfb, the tray host, the agent QorVqA and the desktop program
# QorVqUI as the test user ($QOR_TEST_UID) with a home of their own. Every wait
# polls a log, the service's request record or the X window tree against a
# deadline (scaled by DT_SLOW for slow builds); screenshots are checked for
# their size and for not being blank, and kept in $DT_SHOTS.
#
# Set before dt_begin: DT_OUT (build folder), DT_SHOTS (screenshot folder).
# scripts/run sets DT_OUT, DT_WORK, DT_HOME and DT_SHOTS itself and skips
# dt_begin.

DT_SLOW=${DT_SLOW:-1}
DT_SCREEN_W=1280
DT_SCREEN_H=800
DT_W=300  # the main window's width
DT_PIDS=()
DT_FAILED=0

dt_log() { echo "== $*" >&2; }
dt_fail() {
  echo "FAIL: $*" >&2
  DT_FAILED=1
  exit 1
}

# As root: as the test user. Otherwise (scripts/run without root) as is.
dt_as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$QOR_TEST_UID" --regid="$QOR_TEST_GID" --clear-groups -- "$@"
  else
    "$@"
  fi
}
# Starts "$@" as the test user in the background, output appended to $1's
# file: DT_LAST is its pid (the program's own: the subshell execs it), also
# kept in DT_PIDS for dt_end. The program ends when this shell does, however
# it ends (the parent-death signal). Call it from the script's own shell, not
# from a subshell that ends before the program should.
dt_spawn() {
  local out=$1
  shift
  (
    if [ "$(id -u)" -eq 0 ]; then
      exec setpriv --reuid="$QOR_TEST_UID" --regid="$QOR_TEST_GID" --clear-groups --pdeathsig KILL -- "$@"
    fi
    exec setpriv --pdeathsig KILL -- "$@"
  ) >>"$out" 2>&1 </dev/null &
  DT_LAST=$!
  DT_PIDS+=("$DT_LAST")
}

# Polls "$@" every 0.1 s for at most $1 seconds (times DT_SLOW).
dt_poll() {
  local secs=$1; shift
  local end=$((SECONDS + secs * DT_SLOW))
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}

# A fresh case folder: $DT_WORK (root only: record, script, logs), the test
# user's $DT_HOME inside it, and recording stand-ins of xdg-open and gsettings.
dt_begin() {
  [ "$(id -u)" -eq 0 ] && [ -n "${QOR_TEST_UID:-}" ] || { echo "SKIP: needs run-in-ns.sh --root" >&2; exit 77; }
  for prog in QorVqA QorVqUI qor-service; do
    [ -x "$DT_OUT/$prog" ] || { echo "SKIP: $DT_OUT/$prog is not built" >&2; exit 77; }
  done
  DT_WORK=$(mktemp -d "$HOME/desktop.XXXXXX")
  chmod 0755 "$DT_WORK"
  DT_HOME=$DT_WORK/home
  mkdir -m 0700 "$DT_HOME" "$DT_HOME/.runtime"
  mkdir -m 0755 "$DT_WORK/bin"
  for prog in xdg-open gsettings; do
    printf '#!/bin/sh\necho "%s $*" >> "$QOR_STUB_LOG"\nexit 0\n' "$prog" >"$DT_WORK/bin/$prog"
    chmod 0755 "$DT_WORK/bin/$prog"
  done
  chown -R "$QOR_TEST_UID:$QOR_TEST_GID" "$DT_HOME"
  mkdir -p "$DT_SHOTS"
  DT_FAILED=0
  # A command that stops the case under set -e is named in the report.
  DT_ERR=""
  set -E
  trap 'DT_ERR="line $LINENO: $BASH_COMMAND"' ERR
  trap dt_end EXIT
}

dt_agent_log() { echo "$DT_HOME/.Corvane/QorVqA.log"; }
dt_gui_log() { echo "$DT_HOME/.Corvane/QorVqUI.log"; }

# Stops whatever the case started, newest first; on failure shows the logs.
dt_end() {
  local rc=$? i
  trap - EXIT ERR
  set +e
  if [ "$DT_FAILED" -eq 0 ] && [ "$rc" -ne 0 ]; then
    echo "FAIL: the case stopped on an error (${DT_ERR:-no command recorded}), exit $rc" >&2
    DT_FAILED=1
  fi
  # The screen as it was when the case failed, for the report.
  if [ "$DT_FAILED" -ne 0 ] && [ -n "${DISPLAY:-}" ] && [ -n "${DT_HOME:-}" ] &&
    dt_x import -window root "$DT_HOME/failed.png" 2>/dev/null; then
    cp "$DT_HOME/failed.png" "$DT_SHOTS/failed-screen.png" && echo "== the screen at the failure: $DT_SHOTS/failed-screen.png" >&2
  fi
  # Only the programs still our own: one that ended earlier (an agent
  # restarted) was reaped, and its pid may be another program's by now.
  for ((i = ${#DT_PIDS[@]} - 1; i >= 0; i--)); do
    dt_own_child "${DT_PIDS[$i]}" && kill -TERM "${DT_PIDS[$i]}" 2>/dev/null || true
  done
  for i in $(seq 30); do
    local alive=0 p
    for p in "${DT_PIDS[@]}"; do dt_own_child "$p" && ! dt_gone "$p" && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for p in "${DT_PIDS[@]}"; do dt_own_child "$p" && kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # Sanitizer builds: a report of the GUI or the agent fails the case.
  if [ -n "${DT_WORK:-}" ] && grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" \
    "$DT_WORK/gui.out" "$DT_WORK/agent.out" 2>/dev/null; then
    echo "FAIL: a sanitizer report in the GUI's or the agent's output" >&2
    DT_FAILED=1 rc=1
  fi
  # The logs stay beside the screenshots (the request record holds the
  # test's passwords only); a failure shows their ends.
  if [ -n "${DT_WORK:-}" ] && [ -d "$DT_SHOTS" ]; then
    local f
    mkdir -p "$DT_SHOTS/logs"
    for f in "$DT_WORK/service.log" "$DT_WORK/gui.out" "$DT_WORK/agent.out" "$(dt_gui_log)" "$(dt_agent_log)" \
      "$DT_WORK/requests.txt" "$DT_WORK/xvfb.log" "$DT_WORK/trayer.log" "$DT_WORK/wm.log" "$DT_WORK/bus.log" \
      "$DT_WORK/listener.out" "${DT_HOME:-}/heard.txt"; do
      [ -f "$f" ] || continue
      cp "$f" "$DT_SHOTS/logs/"
      [ "$DT_FAILED" -ne 0 ] || continue
      echo "---- $f (end) ----" >&2
      grep -v qorvqs.xml "$f" | tail -n 40 >&2
    done
  fi
  [ -n "${DT_WORK:-}" ] && rm -rf "$DT_WORK"
  [ -n "${DT_RUNTIME_MADE:-}" ] && rm -rf "$DT_RUNTIME_MADE"
  exit "$rc"
}

# Xvfb on a display it picks itself, with a cookie, and a tray host (trayer at
# the top right; openbox too when DT_WM=openbox).
dt_start_x() {
  local cookie
  cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  export XAUTHORITY=$DT_HOME/.Xauthority
  dt_as_user xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
  : >"$DT_WORK/display"
  "$(dirname "${BASH_SOURCE[0]}")/../tools/x11-socket-dir.sh" || dt_fail "the X socket folder /tmp/.X11-unix cannot be made root's"
  local second=()  # DT_SECOND_SCREEN (WxH): a second X screen beside the first
  [ -z "${DT_SECOND_SCREEN:-}" ] || second=(-screen 1 "${DT_SECOND_SCREEN}x24")
  dt_spawn "$DT_WORK/xvfb.log" Xvfb -displayfd 3 -screen 0 "${DT_SCREEN_W}x${DT_SCREEN_H}x24" "${second[@]}" \
    -nolisten tcp -auth "$XAUTHORITY" 3>"$DT_WORK/display"
  dt_poll 10 grep -q '[0-9]' "$DT_WORK/display" || dt_fail "Xvfb did not start: $(cat "$DT_WORK/xvfb.log")"
  export DISPLAY=:$(tr -dc 0-9 <"$DT_WORK/display")
  dt_as_user xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
  dt_poll 10 dt_as_user xdpyinfo >/dev/null 2>&1 || dt_fail "display $DISPLAY does not answer"
  local try
  if [ "${DT_WM:-}" = openbox ]; then
    # A panel mapped while the window manager starts may never show. On a
    # busy machine its first connection may fail while the display answers
    # others: a window manager that ended is started again, as the tray host.
    for try in 1 2 3; do
      dt_spawn "$DT_WORK/wm.log" env HOME="$DT_HOME" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" openbox
      dt_poll 20 eval "dt_wm_ready || ! kill -0 $DT_LAST 2>/dev/null" || true
      dt_wm_ready && break
      dt_log "the window manager did not start (try $try): $(tail -n 5 "$DT_WORK/wm.log")"
      kill "$DT_LAST" 2>/dev/null || true
    done
    dt_wm_ready || dt_fail "the window manager did not start: $(tail -n 5 "$DT_WORK/wm.log")"
  fi
  # A tray host that ended, or did not map its panel, is started again.
  for try in 1 2 3; do
    dt_spawn "$DT_WORK/trayer.log" env HOME="$DT_HOME" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" \
      trayer --edge top --align right --widthtype request --height 28 --SetDockType true --transparent false
    dt_poll 15 dt_panel_or_gone "$DT_LAST" >/dev/null || true
    if dt_panel >/dev/null; then
      dt_log "display $DISPLAY with a tray host"
      return 0
    fi
    dt_log "the tray host mapped no panel (try $try): $(tail -n 5 "$DT_WORK/trayer.log")"
    kill "$DT_LAST" 2>/dev/null || true
    dt_poll 5 eval "! kill -0 $DT_LAST 2>/dev/null" || kill -9 "$DT_LAST" 2>/dev/null || true
  done
  dt_fail "the tray host did not map its panel: $(tail -n 5 "$DT_WORK/trayer.log")"
}

# The stand-in service, playing the script file $1 (none: its built-in flow).
dt_start_service() {
  local args=(--record "$DT_WORK/requests.txt")
  [ -n "${1:-}" ] && args+=(--script "$1")
  setpriv --pdeathsig KILL -- "$DT_OUT/qor-service" "${args[@]}" >"$DT_WORK/service.log" 2>&1 &
  DT_SERVICE=$!
  DT_PIDS+=("$DT_SERVICE")
  dt_poll 5 grep -q "listening on" "$DT_WORK/service.log" || dt_fail "the stand-in service did not listen"
}

dt_start_agent() {
  local user
  user=$(id -un "$QOR_TEST_UID")
  dt_spawn "$DT_WORK/agent.out" env -i HOME="$DT_HOME" PATH="$DT_WORK/bin:/usr/bin:/bin" GSETTINGS_BACKEND=memory \
    QOR_STUB_LOG="$DT_HOME/stubs.log" USER="$user" LOGNAME="$user" "$DT_OUT/QorVqA" start
  DT_AGENT=$DT_LAST
}

# Ends process $1 (TERM; KILL after $2 s, default 10) and waits until it has.
dt_stop() {
  kill -TERM "$1" 2>/dev/null || true
  dt_poll "${2:-10}" dt_gone "$1" && return 0
  kill -KILL "$1" 2>/dev/null || true
  dt_poll 5 dt_gone "$1" || dt_fail "process $1 did not end after KILL"
}

# Whether process $1 is a child of this shell (running, or a zombie not yet
# waited for). Pids wrap (at 32,768 on many machines): a child that ended and
# was reaped leaves its pid to any program started later, of any test.
dt_own_child() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # The fields after the command's name: state, then the parent's pid.
  # shellcheck disable=SC2086
  set -- ${stat##*) }
  [ "${2:-}" = "$$" ]
}

# True when process $1 has ended (gone, or a zombie not yet waited for).
dt_gone() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

dt_agent_ready() { grep -q "SocketMonitor started\." "$(dt_agent_log)" 2>/dev/null; }

# Starts QorVqUI as the test user ($@: its arguments); DT_GUI is its pid.
# QOR_SUPPORT_DIR, when set, names the folder of the log-collection script.
# After dt_start_a11y_bus it joins the accessibility bus.
DT_GUI_ENV=()
dt_start_gui() {
  dt_spawn "$DT_WORK/gui.out" env -i HOME="$DT_HOME" PATH="$DT_WORK/bin:/usr/bin:/bin" DISPLAY="$DISPLAY" \
    XAUTHORITY="$XAUTHORITY" XDG_RUNTIME_DIR="$DT_HOME/.runtime" LANG=C.UTF-8 QT_XCB_GL_INTEGRATION=none \
    QOR_STUB_LOG="$DT_HOME/stubs.log" ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    QOR_SUPPORT_DIR="${QOR_SUPPORT_DIR:-}" "${DT_GUI_ENV[@]}" "$DT_OUT/QorVqUI" "$@"
  DT_GUI=$DT_LAST
}

# A session bus and the accessibility bus a screen reader listens on: the
# bus launcher and the registry, started after the X server (the launcher
# names the bus on the root window too). The session bus is where a systemd
# login puts it, /run/user/UID/bus, the address the desktop program sets
# itself; a runtime folder made for it goes at the end (dt_end). Programs
# started later with "${DT_A11Y_ENV[@]}" in front join it; dt_start_gui does.

# Whether the bus $1 ("session" or an address) has name $2 owned. Asking
# the name itself would start another launcher (the session bus activates it).
dt_bus_has() {
  local bus=--session
  [ "$1" = session ] || bus=--bus=$1
  dt_as_user "${DT_A11Y_ENV[@]}" dbus-send "$bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q 'boolean true'
}
dt_start_a11y_bus() {
  local runtime=/run/user/$QOR_TEST_UID
  if [ ! -d "$runtime" ]; then
    mkdir -p -m 0755 /run/user
    mkdir -m 0700 "$runtime"
    chown "$QOR_TEST_UID:$QOR_TEST_GID" "$runtime"
    DT_RUNTIME_MADE=$runtime
  fi
  [ "$(stat -c %u "$runtime")" = "$QOR_TEST_UID" ] || dt_fail "$runtime is not the test user's"
  DT_A11Y_ENV=(env -i HOME="$DT_HOME" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY"
    XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus")
  dt_spawn "$DT_WORK/bus.log" "${DT_A11Y_ENV[@]}" dbus-daemon --session --nofork --address="unix:path=$runtime/bus"
  dt_poll 10 test -S "$runtime/bus" || dt_fail "the session bus did not start: $(cat "$DT_WORK/bus.log")"
  dt_spawn "$DT_WORK/bus.log" "${DT_A11Y_ENV[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately
  dt_poll 20 dt_bus_has session org.a11y.Bus || dt_fail "the accessibility bus did not start: $(cat "$DT_WORK/bus.log")"
  DT_A11Y_BUS=$(dt_as_user "${DT_A11Y_ENV[@]}" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | grep -o 'unix:[^"]*')
  dt_spawn "$DT_WORK/bus.log" "${DT_A11Y_ENV[@]}" /usr/libexec/at-spi2-registryd
  dt_poll 20 dt_bus_has "$DT_A11Y_BUS" org.a11y.atspi.Registry || dt_fail "the accessibility registry did not start: $(cat "$DT_WORK/bus.log")"
  DT_GUI_ENV=(QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
  dt_log "accessibility bus $DT_A11Y_BUS"
}

# ---- the X side: windows, the tray icon, typing and clicking ----

dt_x() { dt_as_user env DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" "$@"; }

# The tray host's panel window.
dt_panel() { dt_x xdotool search --onlyvisible --classname '^panel$' 2>/dev/null | head -n 1 | grep .; }
# True once a window manager has announced itself on the root window.
dt_wm_ready() { dt_x xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# True once the panel shows or process $1 has ended.
dt_panel_or_gone() { dt_panel || ! kill -0 "$1" 2>/dev/null; }

# "x y" of the middle of the first icon docked in the panel: the first window
# below the panel larger than 1x1 (the icon's own window has no name).
dt_tray_icon() {
  local panel
  panel=$(dt_panel) || return 1
  dt_x xwininfo -tree -id "$panel" 2>/dev/null | awk '
    /^ +0x/ && match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+/) {
      n = split(substr($0, RSTART, RLENGTH), a, /[x+ ]+/)
      if (a[1] > 1 && a[2] > 1) { print int(a[5] + a[1] / 2), int(a[6] + a[2] / 2); found = 1; exit }
    }
    END { exit !found }'
}

# A click moves the focus where it lands: keys after it go there unchecked,
# and typing needs dt_focus again.
dt_click_at() {
  DT_TYPING_IN=""
  dt_x xdotool mousemove --sync "$1" "$2" click "${3:-1}"
}
dt_click_tray() {
  local pos
  dt_poll 60 dt_tray_icon >/dev/null || dt_fail "no tray icon"
  # The panel on top, as desktops keep it: without a window manager a notice
  # placed at the top right covers the icon and would take the click.
  dt_x xdotool windowraise "$(dt_panel)" 2>/dev/null || true
  pos=$(dt_tray_icon)
  # shellcheck disable=SC2086
  dt_click_at $pos "${1:-1}"
}

# The id of a visible window whose name matches the regex $1, within $2 s.
dt_window() {
  local end=$((SECONDS + ${2:-15} * DT_SLOW)) id
  while :; do
    id=$(dt_x xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}

# True once no visible window's name matches $1 (within $2 s).
dt_window_gone() { dt_poll "${2:-15}" dt_no_window "$1"; }
dt_no_window() { ! dt_x xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# "x y w h" of a window.
dt_geometry() {
  dt_x xdotool getwindowgeometry --shell "$1" | awk -F= '
    $1 == "X" {x = $2} $1 == "Y" {y = $2} $1 == "WIDTH" {w = $2} $1 == "HEIGHT" {h = $2}
    END {print x, y, w, h}'
}

# Clicks at ($2, $3) inside window $1.
dt_click_in() {
  local g
  read -r -a g <<<"$(dt_geometry "$1")"
  dt_click_at $((g[0] + $2)) $((g[1] + $3))
}

# ---- the keyboard: every key goes to the window meant, or none does ----

# A window id in decimal (xdotool prints decimal, xwininfo 0x...); -1 for
# anything else, so a stray text never breaks the arithmetic (set -e).
dt_win_id() {
  local n
  n=$(printf '%d' "$1" 2>/dev/null) || n=-1
  echo "$n"
}
# The top-level window (a child of the root) holding the keyboard focus, in
# decimal, and its name.
dt_focused() {
  local w p root
  w=$(dt_x xdotool getwindowfocus -f 2>/dev/null) || return 1
  root=$(dt_win_id "$(dt_x xwininfo -root 2>/dev/null | awk '/Window id:/ {print $4}')")
  while p=$(dt_x xwininfo -children -id "$w" 2>/dev/null | awk '/Parent window id:/ {print $4}') &&
    [ -n "$p" ] && [ "$(dt_win_id "$p")" != "$root" ]; do
    w=$p
  done
  dt_win_id "$w"
}
dt_focused_name() { dt_x xdotool getwindowfocus getwindowname 2>/dev/null || true; }
# Whether window $1 holds the focus: the focused window, or one of its
# ancestors below the root (a window manager's frame holds its client).
dt_has_focus() {
  local want w p root
  want=$(dt_win_id "$1")
  w=$(dt_x xdotool getwindowfocus -f 2>/dev/null) || return 1
  root=$(dt_win_id "$(dt_x xwininfo -root 2>/dev/null | awk '/Window id:/ {print $4}')")
  while [ -n "$w" ] && [ "$(dt_win_id "$w")" != "$root" ]; do
    [ "$(dt_win_id "$w")" = "$want" ] && return 0
    p=$(dt_x xwininfo -children -id "$w" 2>/dev/null | awk '/Parent window id:/ {print $4}') || return 1
    w=$p
  done
  return 1
}
# Gives window $1 the keyboard focus and waits until the X server says it has
# it (bounded: --sync waits for ever on a window that never takes it). It
# becomes the window dt_type and dt_key check before every key. Fails the
# case, or returns 1 with DT_SOFT_KEYS=1.
DT_TYPING_IN=""
dt_focus() {
  DT_TYPING_IN=""
  dt_x timeout 3 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
    dt_x timeout 3 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  if ! dt_poll 3 dt_has_focus "$1"; then
    dt_key_refused "window $1 ($(dt_x xdotool getwindowname "$1" 2>/dev/null)) did not take the focus:" \
      "window $(dt_focused) (\"$(dt_focused_name)\") has it"
    return 1
  fi
  DT_TYPING_IN=$1
}
dt_key_refused() {
  [ "${DT_SOFT_KEYS:-0}" = 1 ] || dt_fail "$*"
  dt_log "$*"
}
# Still the window dt_focus gave the focus to (none given: not checked).
dt_focus_kept() {
  [ -z "$DT_TYPING_IN" ] && return 0
  dt_has_focus "$DT_TYPING_IN" && return 0
  dt_key_refused "the focus moved from window $DT_TYPING_IN to \"$(dt_focused_name)\": $1"
  return 1
}
# Types $1, or sends keys, to the window dt_focus gave the focus to: only
# while it has it; typing is checked again afterwards (a popup that took the
# focus midway got part of the text: the caller types it again). One xdotool
# call for the lot, as each call costs about a second on a loaded machine.
dt_type() {
  dt_focus_kept "the text not typed" || return 1
  dt_x xdotool type --delay 30 -- "$1"
  dt_focus_kept "while the text was typed"
}
dt_key() {
  dt_focus_kept "keys $* not sent" || return 1
  dt_x xdotool key --delay 50 "$@"
}

# ---- the main window ----

# The main window: the visible "Corvane" window 300 pixels wide.
dt_main_window() { dt_sized_window '^Corvane$' "$DT_W"; }
dt_wait_main_window() {
  dt_poll "${1:-30}" dt_main_window >/dev/null || dt_fail "the main window did not show"
  dt_main_window
}
dt_height_is() { [ "$(dt_geometry "$1" | cut -d' ' -f4)" = "$2" ]; }
# The height for 0.6 s on end: views drawn on the way (connecting) have passed.
dt_height_settled() { dt_height_is "$1" "$2" && sleep 0.3 && dt_height_is "$1" "$2" && sleep 0.3 && dt_height_is "$1" "$2"; }
# Waits until the window $1 has the height $2 (a view's fixed height).
dt_wait_height() {
  dt_poll "${3:-20}" dt_height_settled "$1" "$2" || dt_fail "window $1 is $(dt_geometry "$1"), expected height $2"
}
# Opens the main window from the tray icon when it is hidden.
# A popup that opens meanwhile takes the focus and the window hides again
# (as it does for a person): then click once more.
dt_open_main_window() {
  local try
  for try in 1 2 3; do
    dt_main_window >/dev/null && { dt_main_window; return; }
    dt_click_tray 1
    dt_poll 5 dt_main_window >/dev/null && dt_height_settled "$(dt_main_window)" "$(dt_geometry "$(dt_main_window)" | cut -d' ' -f4)" &&
      dt_main_window >/dev/null && { dt_main_window; return; }
  done
  dt_fail "the main window did not open from the tray icon"
}

# Types portal $1 into portal entry and connects; waits for the sign-in
# form. $2 names the screenshot function (dt_shot, or the caller's own).
dt_enter_portal() {
  local win shot=${2:-dt_shot}
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30  # portal entry
  "$shot" portal-entry "$win" "${DT_W}x430"
  dt_focus "$win" && dt_type "$1" && dt_key Return || return 1
  dt_wait_height "$win" 400  # sign-in form
  "$shot" sign-in "$win" "${DT_W}x400"
}

# Types user $1 and password $2 into the sign-in form and presses Enter.
dt_sign_in() {
  local win
  win=$(dt_main_window) || dt_fail "no main window for the sign-in"
  dt_focus "$win" && dt_key ctrl+a BackSpace && dt_type "$1" && dt_key Tab && dt_type "$2" && dt_key Return
}

# ---- what the programs did ----

dt_in_log() { grep -qE -- "$2" "$1" 2>/dev/null; }
# Whether file $1 from line $2 on holds a line matching the regex $3. Read by
# awk itself: "tail | grep -q" fails under pipefail once grep stops early on
# a long rest (tail gets SIGPIPE), as a busy log's rest is.
dt_log_since() { awk -v from="$2" -v re="$3" 'NR >= from && $0 ~ re { found = 1; exit } END { exit !found }' "$1" 2>/dev/null; }
dt_wait_log() { dt_poll "${3:-20}" dt_in_log "$1" "$2" || dt_fail "no \"$2\" in $(basename "$1") within ${3:-20} s"; }
# Recorded requests to the service of type $1.
dt_requests() { grep -c "<type>$1</type>" "$DT_WORK/requests.txt" 2>/dev/null || true; }
dt_has_requests() { [ "$(dt_requests "$1")" -ge "$2" ]; }
dt_wait_requests() {
  dt_poll "${3:-20}" dt_has_requests "$1" "$2" \
    || dt_fail "fewer than $2 \"$1\" requests reached the service within ${3:-20} s"
}
# The agent reached the display status $1 (3 connected).
dt_wait_status() { dt_wait_log "$(dt_agent_log)" "Current status is changed to $1\." "${2:-20}"; }

# ---- screenshots ----

# Takes window $2 (or "root") as $DT_SHOTS/$1.png once two pictures in a row
# are the same (a window just uncovered is drawn again first; a running
# animation never settles and gives the last picture after 5 s), and checks
# it: the size $3 ("WxH", or empty for any) and not blank (standard deviation
# above 0.02).
dt_shot() {
  local name=$1 win=$2 size=${3:-} file=$DT_SHOTS/$1.png info w h sd
  local end=$((SECONDS + 5 * DT_SLOW))
  rm -f "$DT_HOME/shot-prev.png"
  while :; do
    dt_x import -window "$win" "$DT_HOME/shot.png" 2>/dev/null || dt_fail "screenshot $name failed"
    [ -f "$DT_HOME/shot-prev.png" ] && compare -metric AE "$DT_HOME/shot-prev.png" "$DT_HOME/shot.png" null: 2>/dev/null &&
      break
    [ "$SECONDS" -ge "$end" ] && break
    cp "$DT_HOME/shot.png" "$DT_HOME/shot-prev.png"
    sleep 0.2
  done
  cp "$DT_HOME/shot.png" "$file"
  info=$(identify -format '%w %h %[fx:standard_deviation]' "$file")
  read -r w h sd <<<"$info"
  [ -z "$size" ] || [ "${w}x${h}" = "$size" ] || dt_fail "screenshot $name is ${w}x${h}, not $size"
  awk -v s="$sd" 'BEGIN {exit !(s > 0.02)}' || dt_fail "screenshot $name is blank (deviation $sd)"
  dt_log "screenshot $file (${w}x${h}, deviation $sd)"
}

# ---- windows of the desktop program under a window manager ----

# A viewable window of the GUI ($DT_GUI) whose client area is $1 x $2.
dt_gui_window_sized() {
  local id
  for id in $(dt_x xdotool search --onlyvisible --pid "$DT_GUI" 2>/dev/null); do
    [ "$(dt_geometry "$id" | cut -d' ' -f3-)" = "$1 $2" ] && { echo "$id"; return 0; }
  done
  return 1
}

# "x y w h" of window $1's client area on the screen, from xwininfo: xdotool
# counts the frame's offset twice for a reparented window.
dt_client_geometry() {
  dt_x xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2} /Width/ {w = $2} /Height/ {h = $2}
    END {print x + 0, y + 0, w + 0, h + 0}'
}

# Clicks the close button the window manager draws at the right end of the
# title bar of window $1 (its frame extents tell the bar's height).
dt_click_close_button() {
  local g ext
  read -r -a g <<<"$(dt_client_geometry "$1")"
  ext=$(dt_x xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r -a ext <<<"$ext"
  [ "${#ext[@]}" -eq 4 ] && [ "${ext[2]}" -gt 4 ] || dt_fail "window $1 has no title bar (frame extents: ${ext[*]:-none})"
  dt_click_at $((g[0] + g[2] + ext[1] - ext[2] / 2)) $((g[1] - ext[2] / 2))
}

# ---- set-up helpers ----

# A saved credential in the test user's per-user file, as an earlier sign-in
# leaves it (with the last-used portal): $1 portal, $2 user, $3 password.
dt_seed_credential() {
  mkdir -p -m 0700 "$DT_HOME/.Corvane"
  printf '%s\n' "$3" | "$DT_OUT/qor-service" --seed "$DT_HOME/.Corvane" --portal "$1" --user "$2" 2>/dev/null ||
    dt_fail "could not seed a saved credential"
  chown -R "$QOR_TEST_UID:$QOR_TEST_GID" "$DT_HOME/.Corvane"
}

# Sends one request through the command-line queue as the test user (qor-cli
# arguments), without waiting for the reply (it goes to a connected GUI).
dt_cli() { dt_as_user env HOME="$DT_HOME" "$DT_OUT/qor-cli" --no-wait "$@" >/dev/null; }

# Messages of type $1 the GUI received from the agent (its log lists them).
dt_gui_received() { grep -c "RECV_FROM_VqA: <response><type>$1</type>" "$(dt_gui_log)" 2>/dev/null || true; }

# The X windows (mapped or not) whose name matches the regex $1.
dt_count_windows() { dt_x xdotool search --name "$1" 2>/dev/null | wc -l; }

# The id of a visible window whose name matches the regex $1 and whose size
# is $2 wide (and $3 high, when given); fails when there is none.
dt_sized_window() {
  local id size
  for id in $(dt_x xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    size=$(dt_geometry "$id" | cut -d' ' -f3,4)
    [ "${size% *}" = "$2" ] && { [ -z "${3:-}" ] || [ "${size#* }" = "$3" ]; } && { echo "$id"; return 0; }
  done
  return 1
}

# ---- the agent link ----

# The count of the GUI's viewable windows (its menus and prompts add theirs).
dt_gui_windows() { dt_x xdotool search --onlyvisible --pid "$DT_GUI" 2>/dev/null | wc -l; }

# Milliseconds since the epoch, for what must happen within a deadline.
dt_ms() { date +%s%3N; }
# Polls "$@" without a pause for at most $1 ms (times DT_SLOW): true when a
# poll begun within that time saw it (on a loaded machine one poll can take a
# few hundred ms itself); prints the milliseconds until it was seen.
dt_within_ms() {
  local limit=$(($1 * DT_SLOW)) t0 ms
  shift
  t0=$(dt_ms)
  until "$@"; do
    ms=$(($(dt_ms) - t0))
    [ "$ms" -le "$limit" ] || return 1
  done
  echo $(($(dt_ms) - t0))
}

# A listener on 127.0.0.1:$1 of another uid ($2) than the test user's, which
# accepts and closes every connection; DT_LAST is its pid.
dt_foreign_listener() {
  setpriv --reuid="$2" --regid="$2" --clear-groups -- /usr/bin/python3 -c '
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(16)
print("listening", flush=True)
while True:
    c, _ = s.accept()
    c.close()' "$1" >"$DT_WORK/foreign.log" 2>&1 &
  DT_LAST=$!
  DT_PIDS+=("$DT_LAST")
  dt_poll 5 grep -q listening "$DT_WORK/foreign.log" || dt_fail "the other user's listener did not start"
}
