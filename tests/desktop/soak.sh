#!/usr/bin/env bash
# The desktop program under load: Xvfb with a tray host, the real QorVqUI and
# QorVqA as the test user, the stand-in service's gui-soak step pushing
# status and notice messages through the agent (gateway lists of up to 100
# gateways, host-information balloons and popups, second-factor and
# quarantine notices, SAML pre-login answers carrying a cookie, one passcode
# challenge) while it drops the link every 70 messages. The
# script signs in, answers every prompt, opens and closes the settings window
# and restarts the agent once. Checks: a click still gives its request at the
# service, the GUI's X windows, resident memory and descriptors return to the
# warm-up figures once the prompts are answered, no log holds the password,
# the passcode or the cookie, no sanitizer report. Prints the figures.
#
#   run-in-ns.sh --root -- soak.sh BUILD
#
# QOR_SOAK_COUNT sets the number of pushed messages (default 2000: the agent
# sends the GUI at most five replies a second, so 2,000 take about eight
# minutes; the suite's desktop_soak runs 400).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
DT_OUT=$(cd "${1:?build folder}" && pwd)
DT_SHOTS=$DT_OUT/desktop-screens/soak
# Sanitizer builds run the GUI several times slower, and keep freed memory
# in quarantine: resident memory is printed there, not checked.
SANITIZED=0
[ -f "$DT_OUT/CMakeCache.txt" ] && grep -q '^QOR_SANITIZE:BOOL=ON' "$DT_OUT/CMakeCache.txt" && DT_SLOW=3 SANITIZED=1
# shellcheck source=tests/desktop/lib.sh
. "$here/lib.sh"
# Notices take the focus at any moment: keys that find it moved are not sent
# (the helpers return 1, so under set -e each use is guarded), and the round
# is tried again.
DT_SOFT_KEYS=1

COUNT=${QOR_SOAK_COUNT:-2000}
PACE_MS=220      # per GUI reply; the agent spaces them 200 ms apart
DROP_EVERY=70    # pushes between link drops
RSS_GROWTH_KB=5120
PORTAL=portal.example.test
USER_NAME=soak.user
word() { od -An -tx1 -N6 /dev/urandom | tr -d ' \n'; }
PASSWORD=Soak-pw-$(word)
PASSCODE=pc$(word)
COOKIE=ck$(word)
T0=$SECONDS
# The standard error of the script, for notes from where it is silenced.
exec 9>&2

# ---- the main window and the prompts ----

# Opens the main window from the tray icon when it is hidden; a prompt that
# came up meanwhile (the passcode prompt keeps the window shut) is answered
# first. While the pushes go on, each notice takes the activation and the
# window hides again, as it does on any deactivation: with "soft" a window
# that would not stay open is no fault (the caller skips its round).
open_main_window() {
  local try
  for try in 1 2 3 4 5; do
    dt_main_window && return 0
    answer_prompts >/dev/null
    dt_click_tray 1
    dt_poll 5 dt_main_window >/dev/null && sleep 0.5 && dt_main_window && return 0
  done
  [ "${1:-}" != soft ] || return 1
  dt_fail "the main window did not open from the tray icon"
}
service_said() { grep -qE -- "$1" "$DT_WORK/service.log" 2>/dev/null; }
pushed() { grep -oE 'gui-soak [a-z-]+ pushed [0-9]+' "$DT_WORK/service.log" 2>/dev/null | tail -n 1 | awk '{print $4}'; }
pushed_at_least() { [ "$(pushed || echo 0)" -ge "$1" ] 2>/dev/null; }

# A prompt that answers keys: an Escape meant for another window closes the
# challenge prompt without an answer, and the sign-in waits for ever.
prompt_focused() {
  case "$(dt_focused_name)" in "Corvane Challenge" | "Corvane Password Change") return 0 ;; esac
  return 1
}
# The focus on window $1, as the X server reports it; the keys that follow
# are sent only while it stays there (lib.sh).
focus() { dt_focus "$1"; }
# Escape for the menu when it did not open the settings window: not while a
# prompt has the focus (it came up meanwhile and is answered next round).
escape_menu() { prompt_focused || dt_key Escape || true; }
# The GUI's viewable top-level windows (children of the root: not the tray
# icon, which sits in the panel).
shown_top_level() {
  local top id
  top=" $(dt_x xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {printf "%s ", $1}')"
  for id in $(dt_x xdotool search --onlyvisible --pid "$DT_GUI" 2>/dev/null); do
    case "$top" in *" $(printf '0x%x' "$id") "*) ;; *) continue ;; esac
    dt_x xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$id"
  done
}
# From the push before the challenge until its answer (or until the service
# gives up), no key goes to another window: a challenge prompt that comes up
# between a focus check and its key would take an Escape as its Cancel, and
# the passcode would never be asked again.
challenge_near() {
  { pushed_at_least $((COUNT / 2)) || service_said "gui-soak challenge-sent"; } && ! challenge_settled
}
# The challenge answered, or given up by the service.
challenge_settled() { service_said "gui-soak challenge pushed" || service_said "gui-soak: no right passcode"; }
# Sent, and neither answered nor given up.
challenge_outstanding() { service_said "gui-soak challenge-sent" && ! challenge_settled; }
# A key for a notice, unless the challenge came meanwhile.
notice_key() { ! challenge_near && dt_key "$@"; }
# Answers what the GUI shows besides its main window: the passcode prompt,
# second-factor notices (Authenticate), popups (OK), quarantine and balloons
# (Escape); the settings window is closed. Prints how many it answered.
answer_prompts() {
  local id name geo n=0
  for id in $(shown_top_level); do
    name=$(dt_x xdotool getwindowname "$id" 2>/dev/null) || continue
    geo=$(dt_geometry "$id") || continue  # gone meanwhile
    case "$name" in
      "Corvane Challenge")
        # A passcode typed halfway before a notice took the focus goes first.
        if focus "$id" && dt_key ctrl+a BackSpace && dt_type "$PASSCODE" && dt_key Return; then
          challenge_note "typed into the challenge dialog"
        else
          challenge_note "the challenge dialog did not keep the focus"
        fi ;;
      "Corvane Notification")
        challenge_near && continue
        focus "$id" && notice_key Return || true ;;
      Settings)
        challenge_near && continue
        focus "$id" && notice_key Escape || true ;;
      Corvane)
        case "$geo" in
          *" $DT_W "*) continue ;;              # the main window
          *) challenge_near && continue ;;
        esac
        case "$geo" in
          *" 400 225") focus "$id" && notice_key Return || true ;;  # second-factor notice: Authenticate
          *) focus "$id" && notice_key Escape || true ;;
        esac ;;
      *)
        # Balloons and other frameless notices.
        [ "${geo##* }" -gt 1 ] || continue
        challenge_near && continue
        focus "$id" && notice_key Escape || true ;;
    esac
    n=$((n + 1))
  done 2>/dev/null
  echo "$n"
}
# Answers prompts until none is left, for at most $1 seconds (times DT_SLOW);
# then names what is still shown.
settle_prompts() {
  local end=$((SECONDS + ${1:-8} * DT_SLOW)) id
  while [ "$(answer_prompts)" -ne 0 ]; do
    if [ "$SECONDS" -ge "$end" ]; then
      for id in $(shown_top_level); do
        dt_log "still shown: \"$(dt_x xdotool getwindowname "$id" 2>/dev/null)\" $(dt_geometry "$id" 2>/dev/null)"
      done
      return 1
    fi
    sleep 0.5
  done
}
# The challenge while the main window is open shows in it: type there (a
# notice may have hidden the window since: it is opened again), and only
# while the window shows the challenge form: typed into another view the
# passcode would land in its field (the portal entry's) and Return press its
# button.
CHALLENGE_TYPED_AT=""
# The challenge form's height: more than its designed 275, what its field,
# buttons and gaps need at the desktop's 9-point font.
CHALLENGE_H=307
challenge_form() { dt_height_is "$1" "$CHALLENGE_H"; }
answer_challenge_in_window() {
  local win
  challenge_outstanding || return 0
  # An answer on its way (recorded by the service, or typed here moments ago)
  # is not typed again: with the challenge gone, Return would press the
  # connected view's Disconnect.
  grep -q '<type>challenge</type>' "$DT_WORK/requests.txt" 2>/dev/null && return 0
  [ -z "$CHALLENGE_TYPED_AT" ] || [ $((SECONDS - CHALLENGE_TYPED_AT)) -ge $((15 * DT_SLOW)) ] || return 0
  dt_window '^Corvane Challenge$' 2 >/dev/null && { challenge_note "a challenge dialog is shown"; return 0; }
  win=$(open_main_window soft) || { challenge_note "the main window did not stay open"; return 0; }
  challenge_form "$win" || { challenge_note "the main window is $(dt_geometry "$win"), not the challenge form"; return 0; }
  # Raised and focused, then a click into the passcode field, as a person
  # would: the keys reach the field whatever widget held the focus before. A
  # notice at the top right (the quarantine notice) may lie over the window's
  # top: without the raise the click would land on it.
  dt_x xdotool windowraise "$win" 2>/dev/null || true
  focus "$win" || { challenge_note "the main window did not take the focus"; return 0; }
  dt_click_in "$win" 150 137
  focus "$win" || { challenge_note "the click went elsewhere"; return 0; }
  dt_key ctrl+a BackSpace && dt_type "$PASSCODE" || { challenge_note "the typing was cut"; return 0; }
  # The view may have changed while typing: Return (the form's Sign In) only
  # on the form, and one key, so a notice that comes up meanwhile takes the
  # focus between fewer keys.
  challenge_form "$win" || { challenge_note "the form changed while typing"; return 0; }
  dt_key Return || { challenge_note "Return was cut"; return 0; }
  challenge_note "typed into the main window"
  CHALLENGE_TYPED_AT=$SECONDS
}
# The screen once, when the challenge has waited half the service's patience.
CHALLENGE_SHOT=0
challenge_waits() {
  [ "$CHALLENGE_SHOT" -eq 0 ] && challenge_outstanding || return 0
  [ -n "${CHALLENGE_SENT_AT:-}" ] || CHALLENGE_SENT_AT=$SECONDS
  [ $((SECONDS - CHALLENGE_SENT_AT)) -ge 60 ] || return 0
  CHALLENGE_SHOT=1
  dt_x import -window root "$DT_HOME/challenge-waits.png" 2>/dev/null &&
    cp "$DT_HOME/challenge-waits.png" "$DT_SHOTS/" || true
  local id
  for id in $(shown_top_level); do
    dt_log "challenge waits 60 s: shown \"$(dt_x xdotool getwindowname "$id" 2>/dev/null)\" $(dt_geometry "$id" 2>/dev/null)"
  done
}
# Says what kept the passcode from being typed, once for each change.
CHALLENGE_NOTE=""
challenge_note() {
  [ "$1" = "$CHALLENGE_NOTE" ] && return 0
  CHALLENGE_NOTE=$1
  echo "== $((SECONDS - T0)) s: challenge: $1" >&9
}

# Whether X window $1 is a menu (a popup notice can sit where the menu would).
is_menu() { dt_x xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_MENU'; }
# The id of a window of the GUI that shows just below the main window's menu
# button (the menu), once it shows within two seconds.
menu_open() {
  local w end=$((SECONDS + 2 * DT_SLOW)) id m
  read -r -a w <<<"$(dt_geometry "$1")"
  while :; do
    for id in $(shown_top_level); do
      [ "$id" != "$1" ] || continue
      read -r -a m <<<"$(dt_geometry "$id")" || continue
      [ "${#m[@]}" -eq 4 ] || continue
      # Its top at the button's foot (a balloon shows lower, a quarantine
      # notice at the top of the screen).
      if [ "${m[1]}" -ge $((w[1] + 15)) ] && [ "${m[1]}" -le $((w[1] + 48)) ] &&
        [ "${m[0]}" -ge $((w[0] - 200)) ] && [ "${m[0]}" -le $((w[0] + DT_W)) ] && [ "${m[3]}" -lt 400 ] &&
        is_menu "$id"; then
        echo "$id"
        return 0
      fi
    done
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# After Settings was chosen in the menu: the settings window once it shows
# (on a loaded machine that takes seconds), or nothing once a prompt that
# came up meanwhile has the focus (it took the keys).
settings_shown() {
  local end=$((SECONDS + 30 * DT_SLOW)) id
  while :; do
    id=$(dt_x xdotool search --onlyvisible --name '^Settings$' 2>/dev/null | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    prompt_focused && return 1
    [ "$SECONDS" -lt "$end" ] || { dt_log "no settings window within $((30 * DT_SLOW)) s of the menu's Settings"; return 1; }
    sleep 0.2
  done
}

# Menu button (right of the title row) -> Settings, then closes it again.
settings_round() {
  local win menu settings="" try
  for try in 1 2 3 4 5; do
    settle_prompts 5 || true
    win=$(open_main_window soft) || continue
    focus "$win" || continue
    dt_click_in "$win" $((DT_W - 18)) 18
    # Settings, the menu's first item, clicked once the menu is open below its
    # button. Not by keys: a redraw that changes the menu's items closes it,
    # and a Return meant for the menu would then press the window's own button
    # (Disconnect). A click that comes too late lands beside the logo.
    menu=$(menu_open "$win") || { escape_menu; continue; }
    dt_click_in "$menu" 30 12
    settings=$(settings_shown) && break
    # A prompt that came up meanwhile took the menu's keys.
    escape_menu
  done
  # A menu raced by popups five times is no fault; the rounds are counted.
  [ -n "$settings" ] || { dt_log "the settings window did not open (popups took the menu)"; return 0; }
  ! focus "$settings" || dt_key ctrl+Tab || true
  # Cancel (bottom right): a click, as a prompt may have taken the focus.
  local g
  read -r -a g <<<"$(dt_geometry "$settings")"
  dt_click_in "$settings" $((g[2] - 52)) $((g[3] - 24))
  dt_poll 10 dt_no_window '^Settings$' || dt_fail "the settings window did not close"
  SETTINGS_ROUNDS=$((SETTINGS_ROUNDS + 1))
}

# ---- figures ----

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$DT_GUI/status"; }
fd_count() { find "/proc/$DT_GUI/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
# X windows carrying the GUI's _NET_WM_PID (mapped or not), and the viewable ones.
window_count() { dt_x xdotool search --pid "$DT_GUI" 2>/dev/null | wc -l; }
# Shown windows besides the main window (which hides and shows with the focus).
viewable_count() {
  local id n=0
  for id in $(shown_top_level); do
    [ "$(dt_geometry "$id" | cut -d' ' -f3)" = "$DT_W" ] && [ "$(dt_x xdotool getwindowname "$id")" = Corvane ] && continue
    n=$((n + 1))
  done
  echo "$n"
}
# Quiet point: prompts answered, the queue at the agent drained a moment.
sample() {
  settle_prompts 10 || dt_log "prompts kept coming at the sample"
  sleep 1
  settle_prompts 3 || true
  echo "$(rss_kb) $(window_count) $(viewable_count) $(fd_count)"
}

# ---- agent restart and the click ----

agent_log_lines() { wc -l <"$(dt_agent_log)"; }
signed_in_since() { dt_log_since "$(dt_agent_log)" "$1" "Current status is changed to 3\\."; }

restart_agent() {
  local marker gui_marker
  kill -TERM "$DT_AGENT"
  dt_poll 20 dt_gone "$DT_AGENT" || dt_fail "the agent did not stop"
  dt_gone "$DT_GUI" && dt_fail "the GUI ended with the agent"
  marker=$(agent_log_lines)
  gui_marker=$(wc -l <"$(dt_gui_log)")
  dt_start_agent
  dt_poll 30 dt_log_since "$(dt_agent_log)" "$marker" "SocketMonitor started\\." ||
    dt_fail "the agent did not start again"
  dt_poll 30 signed_in_since "$marker" || dt_fail "the restarted agent did not sign in with the saved credential"
  # The GUI links up again by itself and runs its handshake; then Disconnect
  # and Connect.
  dt_poll 30 dt_log_since "$(dt_gui_log)" "$gui_marker" "Vq Initial Handshake State: 5/5: Complete" ||
    dt_fail "the GUI did not reconnect to the restarted agent"
  click_disconnect_connect
}

# The main window shown with the view of height $1. A notice that came up
# meanwhile hides the window (as it does for a person): its prompts are
# answered and it is opened again.
main_view_is() {
  local win
  win=$(open_main_window soft) && dt_height_settled "$win" "$1"
}
# Waits up to $2 s for main_view_is $1.
wait_main_view() {
  dt_poll "$2" main_view_is "$1" ||
    dt_fail "the main window did not show the view $1 px high within $2 s ($(dt_main_window >/dev/null && dt_geometry "$(dt_main_window)"))"
}

# The connected view's button (Disconnect), then the not-connected view's
# (Connect): each gives its request at the service.
click_disconnect_connect() {
  local win before
  settle_prompts 5 || true
  before=$(dt_requests disconnect)
  # The agent spaces its replies to the GUI: under load the pushes' statuses
  # can still be on their way, so the views get a minute to change.
  wait_main_view 420 60  # connected, on demand
  # A notice that comes up between the look and the click hides the window
  # and takes the click: the click is made again until its request arrives.
  local try clicked=0
  for try in 1 2 3 4 5; do
    win=$(open_main_window)
    if dt_height_is "$win" 420; then
      dt_click_in "$win" 150 372  # Disconnect
      dt_poll 10 dt_has_requests disconnect $((before + 1)) && { clicked=1; break; }
      dt_log "Disconnect click $try gave no request: $(shown_top_level | wc -l) GUI windows shown"
    fi
    settle_prompts 5 || true
  done
  [ "$clicked" -eq 1 ] || dt_wait_requests disconnect $((before + 1)) 30
  before=$(dt_requests portal)
  settle_prompts 5 || true
  wait_main_view 355 60  # not connected
  local sent=0
  for try in 1 2 3 4 5; do
    win=$(open_main_window)
    # Return only on the not-connected view (Connect).
    dt_height_is "$win" 355 && focus "$win" && dt_key Return && { sent=1; break; }
    settle_prompts 5 || true
  done
  [ "$sent" -eq 1 ] || dt_fail "Connect: the main window did not keep the focus"
  dt_wait_requests portal $((before + 1)) 30
  dt_wait_status 3 30
  CLICKS=$((CLICKS + 2))
}

# ---- the run ----

no_shot() { :; }
sign_in() {
  dt_enter_portal "$PORTAL" no_shot || dt_fail "the portal was not typed: the focus moved"
  dt_sign_in "$USER_NAME" "$PASSWORD" || dt_fail "the sign-in was not typed: the focus moved"
  dt_poll 30 grep -q "<passwd>#$PASSWORD</passwd>" "$DT_WORK/requests.txt" || dt_fail "the password did not reach the service"
  dt_wait_status 3 30
}

check_logs() {
  local f secret bad=0
  for f in "$DT_WORK/service.log" "$DT_WORK/gui.out" "$DT_WORK/agent.out" "$(dt_gui_log)" "$(dt_agent_log)"; do
    [ -f "$f" ] || continue
    for secret in "$PASSWORD" "$PASSCODE" "$COOKIE"; do
      grep -qF -- "$secret" "$f" && { echo "FAIL: $(basename "$f") holds a test secret" >&2; bad=1; }
    done
    grep -qE 'ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|SUMMARY: [A-Za-z]+Sanitizer' "$f" && {
      echo "FAIL: sanitizer report in $(basename "$f"):" >&2
      grep -E -A12 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$f" | head -n 40 >&2
      bad=1
    }
  done
  [ "$bad" -eq 0 ] || dt_fail "log check"
}

main() {
  printf 'wait-connect 60000\ngui-soak %s %s %s %s %s\n' "$COUNT" "$PACE_MS" "$DROP_EVERY" "$PASSCODE" "$COOKIE" \
    >"$DT_WORK/script.txt"
  dt_start_x
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
  dt_start_gui
  sign_in
  dt_log "signed in after $((SECONDS - T0)) s"

  SETTINGS_ROUNDS=0 CLICKS=0
  local warm="" restarted=0 rounds=0 deadline=$((SECONDS + (COUNT / 2 + 240) * DT_SLOW)) n win shot
  while ! service_said "gui-soak done"; do
    [ "$SECONDS" -lt "$deadline" ] || dt_fail "the service pushed $(pushed || echo 0) of $COUNT messages in time"
    answer_prompts >/dev/null
    answer_challenge_in_window
    challenge_waits
    n=$(pushed || echo 0)
    dt_log "$((SECONDS - T0)) s: $n pushed"
    if [ -z "$warm" ] && [ "${n:-0}" -ge $((COUNT / 4)) ]; then
      # Every kind of window has been made once: the settings window too
      # (a round that notices kept from opening it is tried again).
      settings_round
      if [ "$SETTINGS_ROUNDS" -gt 0 ]; then
        warm=$(sample)
        dt_log "warm-up after $n pushes: rss/windows/viewable/fds $warm"
        # A notice that hides the window meanwhile costs the picture only.
        if win=$(open_main_window soft); then
          if shot=$( (dt_shot warm-up "$win") 2>&1); then
            echo "$shot" >&2
          else
            dt_log "no warm-up screenshot (${shot##*FAIL: }): a notice hid the window"
          fi
        fi
      fi
    fi
    if [ "$restarted" -eq 0 ] && [ "${n:-0}" -ge $((COUNT * 3 / 5)) ]; then
      dt_log "restarting the agent after $n pushes"
      restart_agent
      restarted=1
    fi
    rounds=$((rounds + 1))
    # Not before the warm-up sample: a round raced by popups can take most of
    # a minute, long enough for a short soak's pushes to end unsampled.
    [ -n "$warm" ] && [ $((rounds % 15)) -eq 0 ] && ! challenge_near && settings_round
    sleep 0.5
  done
  if [ -z "$warm" ]; then
    # Popups took every menu while the pushes ran: the warm-up sample comes
    # at the quiet point after them, once the settings window has been made.
    dt_log "no settings round during the pushes: the warm-up sample is taken after them"
    local try
    for try in 1 2 3; do
      settings_round
      [ "$SETTINGS_ROUNDS" -eq 0 ] || break
    done
    [ "$SETTINGS_ROUNDS" -gt 0 ] || dt_fail "the settings window did not open after the pushes either"
    warm=$(sample)
    dt_log "warm-up after the pushes: rss/windows/viewable/fds $warm"
  fi
  if [ "$restarted" -eq 0 ]; then
    dt_log "restarting the agent after the last push"
    restart_agent
  fi
  # A short soak (or a slow build) may end before the second round.
  [ "$SETTINGS_ROUNDS" -ge 2 ] || settings_round
  # The replies still on their way, then the quiet point.
  sleep $((4 * DT_SLOW))
  answer_challenge_in_window
  local end
  end=$(sample)
  local mfa_before
  mfa_before=$(dt_gui_received mfa-notification)
  click_disconnect_connect
  # The new sign-in's round ends with a second-factor notice, whose window
  # hides the main window: open that once the notice has come.
  dt_poll 15 eval '[ "$(dt_gui_received mfa-notification)" -gt "$mfa_before" ]' || true
  dt_shot end "$(open_main_window)"
  local rss0 win0 vis0 fd0 rss1 win1 vis1 fd1
  read -r rss0 win0 vis0 fd0 <<<"$warm"
  read -r rss1 win1 vis1 fd1 <<<"$end"
  local summary
  summary=$(service_said "gui-soak done" && grep -E 'gui-soak done' "$DT_WORK/service.log" | tail -n 1 | sed 's/^qor-service: //')
  echo "soak: $summary"
  echo "soak: rss warm-up ${rss0} kB, end ${rss1} kB, growth $((rss1 - rss0)) kB (limit $RSS_GROWTH_KB kB$([ "$SANITIZED" -eq 0 ] || echo ', not checked in a sanitizer build'))"
  echo "soak: X windows warm-up ${win0} (shown besides the main window ${vis0}), end ${win1} (${vis1})"
  echo "soak: descriptors warm-up ${fd0}, end ${fd1}"
  echo "soak: settings window opened and closed ${SETTINGS_ROUNDS} times, ${CLICKS} clicks reached the service, agent restarted once"
  echo "soak: time $((SECONDS - T0)) s (DT_SLOW $DT_SLOW)"
  [ "$SANITIZED" -eq 1 ] || [ $((rss1 - rss0)) -le "$RSS_GROWTH_KB" ] ||
    dt_fail "resident memory grew by $((rss1 - rss0)) kB after warm-up"
  [ "$win1" -le "$win0" ] || dt_fail "the GUI has $win1 X windows, $win0 at warm-up"
  [ "$vis1" -le "$vis0" ] || dt_fail "$vis1 GUI windows are shown, $vis0 at warm-up"
  [ "$fd1" -le $((fd0 + 2)) ] || dt_fail "the GUI has $fd1 descriptors, $fd0 at warm-up"
  service_said "gui-soak challenge pushed" || dt_fail "the passcode did not reach the service"
  [ "$SETTINGS_ROUNDS" -ge 2 ] || dt_fail "the settings window opened and closed only $SETTINGS_ROUNDS times"
  # Sanitizer reports come at exit: end the programs before the log check.
  kill -TERM "$DT_GUI" "$DT_AGENT"
  dt_poll 30 dt_gone "$DT_GUI" || dt_fail "the GUI did not end on TERM"
  dt_poll 30 dt_gone "$DT_AGENT" || dt_fail "the agent did not end on TERM"
  check_logs
}

rm -rf "$DT_SHOTS"
dt_begin
main
dt_log "soak passed; screenshots in $DT_SHOTS"
