#!/usr/bin/env bash
# The desktop program end to end, driven as a person drives it: Xvfb with a
# tray host, the real QorVqUI and QorVqA as the test user, the stand-in
# service as root, xdotool typing and clicking. Every step is checked by what
# the agent logged or the service recorded; every case ends with checked
# screenshots kept in BUILD/desktop-screens/CASE/.
#
#   run-in-ns.sh --root -- desktop.sh BUILD CASE
#
# CASE names a case_* function below, with "-" for "_" (signin, saml-close, ...);
# tests/desktop/CMakeLists.txt lists them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
DT_OUT=$(cd "${1:?build folder}" && pwd)
CASE=${2:?case}
DT_SHOTS=$DT_OUT/desktop-screens/$CASE
# Sanitizer builds run the GUI several times slower.
[ -f "$DT_OUT/CMakeCache.txt" ] && grep -q '^QOR_SANITIZE:BOOL=ON' "$DT_OUT/CMakeCache.txt" && DT_SLOW=3
# shellcheck source=tests/desktop/lib.sh
. "$here/lib.sh"

PORTAL=portal.example.test
USER_NAME=demo
PASSWORD=Right-pw1
SHOT_N=0
CONNECTED_H=350  # the connected view's height: 420 on demand (a Disconnect button), 350 always on

# Takes a numbered screenshot of window $2 named $1, size $3 (optional).
shot() {
  SHOT_N=$((SHOT_N + 1))
  dt_shot "$(printf '%02d' "$SHOT_N")-$1" "$2" "${3:-}"
}

# A recorded request to the service matching the regex $1.
recorded() { grep -qE -- "$1" "$DT_WORK/requests.txt" 2>/dev/null; }
wait_recorded() { dt_poll "${2:-20}" recorded "$1" || dt_fail "no request matching \"$1\" reached the service"; }
# Answers the password-change prompt $1 by keys: the user name is filled in
# and read-only, the focus starts in the current password ($PASSWORD), then
# the new one and its confirmation (New-pw22); the service must get it.
answer_password_change() {
  dt_focus "$1"
  dt_type "$PASSWORD"
  dt_key Tab
  dt_type New-pw22
  dt_key Tab
  dt_type New-pw22
  dt_key Return
  wait_recorded "<new-password>#New-pw22</new-password>"
}

# The agent's replies to the GUI, as it logs them.
replied() { dt_in_log "$(dt_agent_log)" "response sent to (UI/CLI|VqI) = .*$1"; }
wait_reply() { dt_poll "${2:-20}" replied "$1" || dt_fail "the agent sent no reply matching \"$1\""; }

# Clear requests the GUI sent to the agent (its log holds every request).
clear_requests() { grep -c "SEND_TO_VqA: <request><type>clear</type>" "$(dt_gui_log)" 2>/dev/null || true; }

# Saved credential in the agent's per-user file.
saved_pair() { grep -q '<LatestCP>[^<]' "$DT_HOME/.Corvane/qorvqa.xml" 2>/dev/null; }

# Service, agent and GUI started; $1 the flow options (none: the plain flow).
# The home holds no saved credential and no last-used portal.
start_all() {
  case " ${1:-} " in *" on-demand "*) CONNECTED_H=420 ;; *) CONNECTED_H=350 ;; esac
  printf 'wait-connect 60000\nflow %s\n' "${1:-}" >"$DT_WORK/script.txt"
  start_scripted
}
# Service (playing $DT_WORK/script.txt), agent and GUI started.
start_scripted() {
  dt_start_x
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
  dt_start_gui
}

# Portal entry, Connect, the credential form: leaves the sign-in view up.
enter_portal() { dt_enter_portal "$PORTAL" shot; }
# Types user and password ($1) into the sign-in view and presses Enter.
sign_in() { dt_sign_in "$USER_NAME" "$1"; }

wait_connected_view() {
  local win
  dt_wait_status 3 30
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$CONNECTED_H"
  echo "$win"
}

gateway_requests() { echo $(($(dt_requests manual-gateway) + $(dt_requests portal))); }

# Samples the height of window $1 until the GUI has received $2 host
# information messages, the last message of a sign-in's round: the window must
# not go back to portal entry (430) meanwhile. The GUI's log is written a
# second late, so sampling goes on a little past the message.
no_portal_entry_until_hip() {
  local win=$1 n=$2 end=$((SECONDS + 30 * DT_SLOW))
  while [ "$(dt_gui_received hip)" -lt "$n" ]; do
    dt_height_is "$win" 430 && { shot back-to-portal-entry "$win"; dt_fail "the window went back to portal entry"; }
    [ "$SECONDS" -lt "$end" ] || dt_fail "the sign-in's host information did not reach the GUI"
    sleep 0.1
  done
}

case_signin() {
  start_all "manual-gateways on-demand"
  local panel win before portals
  panel=$(dt_panel)
  enter_portal
  sign_in "$PASSWORD"
  wait_recorded "<user>$USER_NAME</user><passwd>#$PASSWORD</passwd>"
  win=$(wait_connected_view)
  # One round per sign-in: the portal request with the password, then the
  # service's messages up to the host information, with no portal entry
  # after Connected.
  portals=$(dt_requests portal)
  no_portal_entry_until_hip "$win" 1
  shot connected "$win" "${DT_W}x$CONNECTED_H"
  shot tray-connected "$panel"
  # The gateway row: the combo at the bottom right lists both gateways;
  # choose the second ("Best Available", East, West).
  before=$(gateway_requests)
  dt_click_in "$win" 220 400
  dt_key Down Down Return
  dt_poll 20 eval '[ "$(gateway_requests)" -gt "$before" ]' || dt_fail "choosing a gateway sent nothing"
  grep -E "<type>(manual-gateway|portal)</type>" "$DT_WORK/requests.txt" | tail -n 1 |
    grep -qE "<manual-select-gateway-ip>(West|gw-west.example.test)</manual-select-gateway-ip>" ||
    dt_fail "the chosen gateway did not reach the service"
  no_portal_entry_until_hip "$win" 2
  win=$(wait_connected_view)
  shot gateway-chosen "$win" "${DT_W}x$CONNECTED_H"
  [ "$(dt_requests portal)" -eq "$portals" ] ||
    dt_fail "$(($(dt_requests portal) - portals)) more portal requests after Connected"
  [ "$(grep '<type>portal</type>' "$DT_WORK/requests.txt" | grep -c "<passwd>#$PASSWORD</passwd>")" -eq 1 ] ||
    dt_fail "the password went out in more than one portal request"
  [ "$(dt_gui_received portal)" -eq 0 ] || dt_fail "the GUI was told to enter the portal again"
  # The Connections tab of the settings window shows the gateway.
  open_settings_tab "$win" Connections
}

# Menu button (right of the title row) -> Settings; then the tab $2. The
# settings window's id goes to SETTINGS.
open_settings_tab() {
  local win=$1 tab=$2
  dt_focus "$win"
  dt_click_in "$win" $((DT_W - 18)) 18
  dt_key Down Return
  SETTINGS=$(dt_window '^Settings$' 15) || dt_fail "the settings window did not open"
  dt_focus "$SETTINGS"
  case "$tab" in
    Connections) dt_key ctrl+Tab ;;
    General) ;;
  esac
  shot "settings-$tab" "$SETTINGS"
}

case_wrong_password() {
  start_all "password $PASSWORD"
  local win
  enter_portal
  sign_in "Wrong-pw9"
  wait_recorded "<passwd>#Wrong-pw9</passwd>"
  wait_reply "Authentication Failed"
  win=$(dt_main_window) || dt_fail "the sign-in view went away after a wrong password"
  dt_wait_height "$win" 400
  shot wrong-password "$win" "${DT_W}x400"
  # The focus waits in the password field: the password alone is typed again.
  dt_focus "$win" && dt_type "$PASSWORD" && dt_key Return
  wait_recorded "<passwd>#$PASSWORD</passwd>"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
}

case_challenge() {
  start_all "password $PASSWORD challenge 246810"
  local win dlg=""
  enter_portal
  sign_in "$PASSWORD"
  wait_reply "<type>challenge</type>"
  # The challenge shows in the window when it is open, else as a prompt.
  if dlg=$(dt_window '^Corvane Challenge$' 3); then
    shot challenge-prompt "$dlg"
    dt_focus "$dlg"
  else
    dlg=""
    win=$(dt_main_window) || dt_fail "neither the challenge form nor the prompt showed"
    shot challenge-form "$win"
    dt_focus "$win"
  fi
  dt_type 246810
  # Enter answers the prompt, and the window's form too (the window hands it
  # to the form's Sign In).
  dt_key Return
  wait_recorded "<type>challenge</type><secure-id>#246810</secure-id>"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
}

# A burst of challenges pushed by the service leaves one challenge prompt on
# the screen: each newer prompt takes the place of the open one, and only the
# answer to the last reaches the service. The saved credential names the
# last-used portal, so the window stays hidden and each challenge comes as a
# prompt. The burst starts at a status request sent through the command-line
# queue once the GUI has shaken hands (before that the agent's replies go to
# the queue).
case_challenge_burst() {
  local n=200 i dlg
  {
    printf 'wait-connect 60000\nwait-request status 120000\n'
    for ((i = 1; i <= n; i++)); do
      printf 'send <response><type>challenge</type><respmsg>Enter passcode %d of %d</respmsg></response>\n' "$i" "$n"
    done
  } >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 60
  dt_main_window >/dev/null && dt_fail "the main window is open: the challenges would go into it"
  dt_cli show status
  dt_wait_requests status 1 30
  # The agent spaces its replies 200 ms apart: the burst takes about 40 s.
  dt_poll 120 eval '[ "$(dt_gui_received challenge)" -ge '"$n"' ]' ||
    dt_fail "the GUI received $(dt_gui_received challenge) of $n challenges"
  dt_poll 20 eval '[ "$(dt_count_windows "^Corvane Challenge$")" -eq 1 ]' ||
    dt_fail "$(dt_count_windows "^Corvane Challenge$") challenge windows after the burst, not 1"
  dlg=$(dt_window '^Corvane Challenge$' 10) || dt_fail "the last challenge prompt is not on the screen"
  shot challenge-prompt "$dlg"
  dt_focus "$dlg"
  dt_type 246810
  dt_key Return
  wait_recorded "<type>challenge</type><secure-id>#246810</secure-id>"
  dt_window_gone '^Corvane Challenge$' || dt_fail "the challenge prompt stayed open after its answer"
  [ "$(dt_requests challenge)" -eq 1 ] || dt_fail "$(dt_requests challenge) challenge answers reached the service, not 1"
}

# Signs in with a saved credential and has the service send a challenge of
# about 4,000 characters ending in LASTWORD; the prompt's window is left in
# CHALLENGE_DLG.
start_long_challenge() {
  local msg="" i
  for ((i = 0; ${#msg} < 4000; i++)); do msg+="word$i "; done
  printf 'wait-connect 60000\nwait-request status 120000\nsend <response><type>challenge</type><respmsg>%sLASTWORD</respmsg></response>\n' \
    "$msg" >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 60
  dt_cli show status
  dt_wait_requests status 1 30
  CHALLENGE_DLG=$(dt_window '^Corvane Challenge$' 30) || dt_fail "the challenge prompt is not on the screen"
}

# A challenge with a long message (about 4,000 characters) on the 1280 x 800
# screen: the prompt lies within the screen, the wheel scrolls its message,
# and the response field and OK stay in view, so a click where OK sits at
# the prompt's bottom right answers it.
case_challenge_long() {
  local dlg g
  start_long_challenge
  dlg=$CHALLENGE_DLG
  read -r -a g <<<"$(dt_geometry "$dlg")"
  [ "${g[1]}" -ge 0 ] && [ $((g[1] + g[3])) -le "$DT_SCREEN_H" ] && [ "${g[3]}" -lt "$DT_SCREEN_H" ] ||
    dt_fail "the challenge prompt at ${g[*]} is not within the ${DT_SCREEN_W}x${DT_SCREEN_H} screen"
  shot challenge-long "$dlg"
  # The wheel over the message brings up the rest of it.
  DT_TYPING_IN=""
  dt_x xdotool mousemove --sync $((g[0] + 200)) $((g[1] + 300)) click --repeat 10 --delay 50 5
  shot challenge-long-scrolled "$dlg"
  compare -metric AE "$DT_SHOTS/01-challenge-long.png" "$DT_SHOTS/02-challenge-long-scrolled.png" null: 2>/dev/null &&
    dt_fail "the wheel over the challenge's message did not scroll it"
  dt_focus "$dlg"
  dt_type 246810
  dt_click_in "$dlg" $((g[2] - 58)) $((g[3] - 32))
  wait_recorded "<type>challenge</type><secure-id>#246810</secure-id>"
  dt_window_gone '^Corvane Challenge$' || dt_fail "the challenge prompt stayed open after its answer"
}

case_change_password() {
  start_all "password $PASSWORD change-password New-pw22"
  local dlg win
  enter_portal
  sign_in "$PASSWORD"
  wait_reply "<type>change-password</type>"
  dlg=$(dt_window '^Corvane Password Change$' 20) || dt_fail "no password-change prompt"
  shot change-password-prompt "$dlg"
  answer_password_change "$dlg"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
}

# The sign-in page (a form that leads to the result page with the four
# markers, the typed user in it), sent base64 in a saml-pre-login message.
# $1: further elements of the message (none: a sign-in for the portal);
# $2: yes for a sign-in in the default browser (else the embedded window).
write_saml_message() {
  local page browser=${2:-no}
  page=$(base64 -w0 "$here/saml-signin.html")
  printf '<response><type>saml-pre-login</type><saml-auth-method>POST</saml-auth-method><saml-request>%s</saml-request><saml-default-browser>%s</saml-default-browser><use-default-browser>%s</use-default-browser>%s</response>\n' \
    "$page" "$browser" "$browser" "${1:-}" >"$DT_WORK/saml-pre-login.xml"
}

case_saml() {
  write_saml_message
  # The agent asks for the portal once at its start; the second request is
  # the GUI's connect, answered with the sign-in page.
  # On demand: the connected view with its Disconnect button.
  printf 'wait-connect 60000\nwait-request portal 120000\nwait-request portal 120000\nsend %s\nflow on-demand\n' \
    "$DT_WORK/saml-pre-login.xml" >"$DT_WORK/script.txt"
  CONNECTED_H=420
  dt_start_x
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
  dt_start_gui
  local win web geo
  win=$(dt_wait_main_window 60)
  dt_focus "$win"
  dt_type "$PORTAL"
  dt_key Return
  dt_wait_requests portal 1 30
  # The web view is a top-level window of 1024 x 750 without a name.
  dt_poll 30 web_view >/dev/null || dt_fail "the web sign-in window did not open"
  web=$(web_view)
  dt_poll 20 page_drawn "$web" || dt_fail "the sign-in page did not draw"
  shot saml-sign-in "$web" 1024x750
  # Click into the user field, type, Enter submits the form.
  dt_click_in "$web" 220 159
  dt_focus "$web"
  dt_type saml.user
  dt_key Return
  dt_poll 30 eval '! web_view >/dev/null' || dt_fail "the web sign-in window did not close after the result page"
  # The agent relayed the result to the service as a credential request.
  dt_poll 30 grep -q "saml.user" "$DT_WORK/requests.txt" || dt_fail "the SAML result did not reach the service"
  grep "saml.user" "$DT_WORK/requests.txt" | grep -q "prelogin-cookie\|cookie" \
    || dt_fail "the relayed request carries no cookie"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
}

# A viewable top-level window of 1024 x 750: the web view (it has no name).
web_view() {
  local id
  for id in $(dt_x xwininfo -root -children 2>/dev/null | awk '/^ +0x/ && / 1024x750\+/ {print $1}'); do
    window_viewable "$id" && { echo "$id"; return 0; }
  done
  return 1
}
page_drawn() {
  dt_x import -window "$1" "$DT_HOME/probe.png" 2>/dev/null &&
    awk -v s="$(identify -format '%[fx:standard_deviation]' "$DT_HOME/probe.png")" 'BEGIN {exit !(s > 0.02)}'
}

# The SAML window closed with its close button (a window manager draws it)
# before the sign-in's result: the service has the cancel and the main window
# shows itself offering Connect, which starts a sign-in again.
case_saml_close() {
  # A sign-in for a gateway: the agent passes its cancel on to the service.
  write_saml_message "<saml-prelogin-portal>no</saml-prelogin-portal><gateway>gw-east.example.test</gateway>"
  printf 'wait-connect 60000\nwait-request portal 120000\nwait-request portal 120000\nsend %s\nflow on-demand\n' \
    "$DT_WORK/saml-pre-login.xml" >"$DT_WORK/script.txt"
  DT_WM=openbox
  dt_start_x
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
  dt_start_gui
  local win web t0 portals
  win=$(dt_wait_main_window 60)
  dt_focus "$win"
  dt_type "$PORTAL"
  dt_key Return
  web=$(dt_poll 30 dt_gui_window_sized 1024 750) || dt_fail "the web sign-in window did not open"
  dt_poll 20 page_drawn "$web" || dt_fail "the sign-in page did not draw"
  shot saml-window-framed root
  dt_click_close_button "$web"
  t0=$SECONDS
  # The window comes up by itself with Connect (Not Connected, 355 high); on
  # a loaded machine each look at the screen takes a while, so the time is
  # logged, and the other signs are checked after it.
  dt_poll 30 eval 'win=$(dt_main_window) && dt_height_is "$win" 355' ||
    dt_fail "the main window did not come back offering Connect (Not Connected, 355 high) within 30 s of the close"
  dt_log "Connect came back $((SECONDS - t0)) s after the close click"
  window_viewable "$web" && dt_fail "the web sign-in window stayed open beside the main window"
  dt_poll 20 recorded "<type>gateway-credential-cancel</type>.*gw-east.example.test" ||
    dt_fail "the service saw no cancel of the gateway sign-in"
  # The GUI writes its log a second late.
  dt_poll 10 dt_in_log "$(dt_gui_log)" "SEND_TO_VqA: <request><uid>[0-9]+</uid><type>cancel</type><reason>gateway-credential</reason>" ||
    dt_fail "the GUI logged no cancel request"
  shot not-connected "$win" "${DT_W}x355"
  # Connect (Enter) starts again: the portal's credential prompt follows.
  portals=$(dt_requests portal)
  dt_focus "$win"
  dt_key Return
  dt_wait_requests portal $((portals + 1))
  dt_wait_height "$win" 400
  shot sign-in-again "$win" "${DT_W}x400"
}

case_menu() {
  start_all "on-demand"
  local win portals
  enter_portal
  sign_in "$PASSWORD"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
  saved_pair || dt_fail "the agent did not save the credential"
  # Disconnect (Enter on the connected view), then Connect.
  dt_focus "$win"
  dt_key Return
  dt_wait_requests disconnect 1
  win=$(dt_open_main_window)
  dt_wait_height "$win" 355  # not connected
  shot disconnected "$win" "${DT_W}x355"
  # The Connections tab of a disconnected client: no tunnel, no lifetime
  # (the picture is looked at); Escape closes the settings window.
  open_settings_tab "$win" Connections
  dt_focus "$SETTINGS"
  dt_key Escape
  dt_poll 15 eval '! window_viewable "$SETTINGS"' || dt_fail "the settings window stayed open"
  win=$(dt_open_main_window)
  dt_wait_height "$win" 355
  portals=$(dt_requests portal)
  dt_focus "$win"
  dt_key Return
  dt_wait_requests portal $((portals + 1))
  win=$(wait_connected_view)
  shot reconnected "$win" "${DT_W}x$CONNECTED_H"
  # Sign Out in the settings window's General tab: declined, then accepted.
  open_settings_tab "$win" General
  sign_out_answer "$SETTINGS" no
  # Declined: the GUI asked once (the agent wants a confirmation) and sent
  # nothing more; the saved credential stays.
  dt_poll 10 eval '[ "$(clear_requests)" -ge 1 ]' || dt_fail "Sign Out sent no clear request"
  saved_pair || dt_fail "declining the sign-out removed the saved credential"
  sign_out_answer "$SETTINGS" yes
  dt_poll 20 eval '! saved_pair' || dt_fail "accepting the sign-out kept the saved credential"
  # The GUI's log is written by its own thread, a little later, and in
  # order: a confirmed request sent on the refusal would come second.
  dt_poll 10 eval '[ "$(clear_requests)" -ge 3 ]' ||
    dt_fail "accepting sent $(($(clear_requests) - 1)) clear requests, not 2"
  [ "$(clear_confirmations)" = "no no yes" ] ||
    dt_fail "clear requests confirmed \"$(clear_confirmations)\", not \"no no yes\" (declined, asked again, accepted)"
  # Signed out, the main window is there with its view, not the tray icon alone.
  win=$(dt_poll 15 dt_main_window) || dt_fail "signed out, no main window"
  shot signed-out "$win"
}
# Per clear request the GUI sent, in order: whether it carried the confirmation.
clear_confirmations() {
  grep "SEND_TO_VqA: <request><type>clear</type>" "$(dt_gui_log)" 2>/dev/null |
    awk '{printf "%s%s", (NR > 1 ? " " : ""), (/<confirmed>yes<\/confirmed>/ ? "yes" : "no")}'
}

# Clicks Sign Out (right end of the General tab's first row) and answers the
# confirmation: the refusing button (No, its default) has focus, Tab moves to
# the accepting one.
sign_out_answer() {
  local settings=$1 answer=$2 dlg
  dt_focus "$settings"
  dt_click_in "$settings" $(( $(dt_geometry "$settings" | cut -d' ' -f3) - 60 )) 60
  dlg=$(dt_poll 15 question_window) || dt_fail "no sign-out confirmation"
  shot "sign-out-confirm-$answer" "$dlg"
  dt_focus "$dlg"
  [ "$answer" = yes ] && dt_key Tab
  dt_key space
  dt_window_gone_id "$dlg"
}
# The shown "Corvane" window that is not the main window (its question).
question_window() {
  local id
  for id in $(dt_x xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null); do
    [ "$(dt_geometry "$id" | cut -d' ' -f3)" = "$DT_W" ] || { echo "$id"; return 0; }
  done
  return 1
}
window_viewable() { dt_x xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
dt_window_gone_id() { dt_poll 15 eval '! window_viewable "$dlg"' || dt_fail "the confirmation stayed open"; }

# True when process $1 has a handler for SIGTERM.
catches_term() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}

case_agent_restart() {
  start_all "on-demand"
  local win
  enter_portal
  sign_in "$PASSWORD"
  win=$(wait_connected_view)
  # The agent goes away and comes back; the GUI keeps running.
  kill -TERM "$DT_AGENT"
  dt_poll 20 dt_gone "$DT_AGENT" || dt_fail "the agent did not stop"
  dt_gone "$DT_GUI" && dt_fail "the GUI ended with the agent"
  : >>"$(dt_agent_log)"
  local marker gui_marker
  marker=$(wc -l <"$(dt_agent_log)")
  gui_marker=$(wc -l <"$(dt_gui_log)")
  dt_start_agent
  dt_poll 30 eval '[ "$(tail -n +"$marker" "$(dt_agent_log)" | grep -c "SocketMonitor started\.")" -ge 1 ]' \
    || dt_fail "the agent did not start again"
  # The GUI reconnects by itself and runs its handshake again; the next user
  # action (Disconnect) then reaches the new agent.
  dt_poll 30 dt_log_since "$(dt_gui_log)" "$gui_marker" "Vq Initial Handshake State: 5/5: Complete" \
    || dt_fail "the GUI did not reconnect to the restarted agent"
  win=$(wait_connected_view)
  dt_focus "$win"
  dt_key Return
  dt_wait_requests disconnect 1 30
  win=$(dt_open_main_window)
  shot after-agent-restart "$win"
  # TERM to a GUI that is still waiting for an agent ends it at once.
  kill -TERM "$DT_AGENT"
  dt_poll 20 dt_gone "$DT_AGENT" || dt_fail "the agent did not stop"
  local first=$DT_GUI
  kill -TERM "$first"
  dt_poll 10 dt_gone "$first" || dt_fail "the running GUI ignored TERM"
  dt_start_gui
  # TERM only once the GUI handles it; then a quiet second shows it waiting.
  dt_poll 30 catches_term "$DT_GUI" || dt_fail "the GUI did not set up its quit signals"
  sleep 1
  dt_gone "$DT_GUI" && dt_fail "the GUI without an agent did not keep waiting"
  # After 3 s its tray icon says it waits for the agent: the tooltip on a
  # hover, a window with that line on a click.
  dt_poll 30 dt_tray_icon >/dev/null || dt_fail "no tray icon while waiting for the agent"
  local windows pos
  windows=$(dt_gui_windows)
  pos=$(dt_tray_icon)
  # shellcheck disable=SC2086
  dt_x xdotool mousemove --sync $pos
  dt_poll 15 eval '[ "$(dt_gui_windows)" -gt "$windows" ]' || dt_fail "no tooltip on the waiting tray icon"
  shot waiting-tooltip root
  dt_click_tray
  win=$(dt_window '^Corvane$' 15) || dt_fail "a click on the waiting tray icon opened no window"
  shot waiting-window "$win"
  local t0=$SECONDS
  kill -TERM "$DT_GUI"
  dt_poll 3 dt_gone "$DT_GUI" || dt_fail "TERM did not end the GUI waiting for the agent"
  [ $((SECONDS - t0)) -le 3 ] || dt_fail "TERM took $((SECONDS - t0)) s"
  grep -q "Quit the application by signal(15)" "$DT_WORK/gui.out" || dt_fail "no quit line"
  # Agent and GUI again: the saved credential signs in before the GUI is
  # there (the whole sign-in); its handshake must still show the connection.
  marker=$(wc -l <"$(dt_agent_log)")
  dt_start_agent
  # The sign-in's last message is the host information.
  dt_poll 30 dt_log_since "$(dt_agent_log)" "$marker" "message type from the service = hip" ||
    dt_fail "the restarted agent did not sign in with the saved credential"
  dt_start_gui
  win=$(dt_open_main_window)
  dt_height_settled "$win" "$CONNECTED_H" || {
    shot restarted-not-connected "$win"
    dt_fail "a GUI started while the agent is connected does not show the connected view"
  }
  shot restarted "$win" "${DT_W}x$CONNECTED_H"
}

# The agent killed during a sign-in (its connect to the service unanswered):
# the window leaves the busy portal step for the not-connected view within
# 5 s; Connect then, and another user's listener on the agent's port, leave
# the window's menu and the tray icon answering within a second; the agent
# back, the GUI reconnects by itself and shows the agent's state within 5 s.
case_agent_lost() {
  printf 'wait-connect 60000\nwait-request portal 120000\nwait-request portal 120000\nsleep 3600000\n' \
    >"$DT_WORK/script.txt"
  start_scripted
  local win ms marker
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30  # portal entry
  dt_focus "$win"
  dt_type "$PORTAL"
  dt_key Return
  dt_wait_requests portal 2 30  # the GUI's connect is with the service
  shot looking-for-portal "$win" "${DT_W}x430"

  kill -KILL "$DT_AGENT"
  dt_poll 5 dt_gone "$DT_AGENT" || dt_fail "the agent did not end"
  dt_poll 5 dt_height_is "$win" 400 || dt_fail "no view to act from 5 s after the agent went: $(dt_geometry "$win")"
  dt_wait_log "$(dt_gui_log)" "The connection to QorVqA was lost" 5
  shot agent-lost "$win" "${DT_W}x400"

  # Another user's listener on the port: the reconnect attempts are refused.
  dt_foreign_listener 4769 64998
  local foreign=$DT_LAST
  dt_wait_log "$(dt_gui_log)" "Port 4769 is held by uid 64998" 10
  # Connect (Enter in the not-connected view) sends to no agent: at once.
  dt_focus "$win"
  dt_key Return
  dt_poll 5 dt_height_is "$win" 400 || dt_fail "Connect without an agent left $(dt_geometry "$win")"
  dt_wait_log "$(dt_gui_log)" "SendCommandToVqA: Socket is not connected" 5
  # The menu button's menu opens within a second (timed from the click, a
  # window more of the GUI shown); the tray icon hides and shows the window
  # within a second each.
  local base
  base=$(dt_gui_windows)
  dt_click_in "$win" $((DT_W - 18)) 18
  ms=$(dt_within_ms 1000 eval '[ "$(dt_gui_windows)" -gt "$base" ]') || dt_fail "the menu did not open within a second"
  dt_log "the menu opened in $ms ms"
  shot menu-without-agent root
  dt_key Escape
  dt_poll 5 eval '[ "$(dt_gui_windows)" -le "$base" ]' || dt_fail "the menu did not close"
  # (A window less, then one more: one xdotool call a poll.)
  dt_click_tray 1
  ms=$(dt_within_ms 1000 eval '[ "$(dt_gui_windows)" -lt "$base" ]') ||
    dt_fail "the tray icon did not hide the window within a second"
  dt_log "the tray icon hid the window in $ms ms"
  dt_click_tray 1
  ms=$(dt_within_ms 1000 eval '[ "$(dt_gui_windows)" -ge "$base" ]') ||
    dt_fail "the tray icon did not show the window within a second"
  dt_main_window >/dev/null || dt_fail "the window the tray icon showed is not the main window"
  dt_log "the tray icon showed the window in $ms ms"
  dt_gone "$DT_GUI" && dt_fail "the GUI ended"

  kill -TERM "$foreign"
  dt_poll 5 dt_gone "$foreign" || dt_fail "the other user's listener did not end"
  : >>"$(dt_agent_log)"
  marker=$(wc -l <"$(dt_gui_log)")
  local agent_marker
  agent_marker=$(wc -l <"$(dt_agent_log)")
  dt_start_agent
  dt_poll 30 eval '[ "$(tail -n +"$agent_marker" "$(dt_agent_log)" | grep -c "SocketMonitor started\.")" -ge 1 ]' \
    || dt_fail "the agent did not start again"
  dt_poll 5 dt_log_since "$(dt_gui_log)" "$marker" "Vq Initial Handshake State: 5/5: Complete" \
    || dt_fail "the GUI did not reconnect and finish its handshake within 5 s of the agent"
  win=$(dt_open_main_window)
  shot agent-back "$win"
}

case_instances() {
  # Another user's process named QorVqUI, started first so that the scan of
  # /proc meets it before the first GUI (a failed signal must not end the scan).
  local stranger first win
  setpriv --reuid=64999 --regid=64999 --clear-groups -- bash -c 'exec -a QorVqUI sleep 600' &
  stranger=$!
  DT_PIDS+=("$stranger")
  start_all ""
  first=$DT_GUI
  win=$(dt_wait_main_window 60)  # portal entry: the first GUI is set up
  shot first-gui "$win"
  dt_start_gui
  dt_poll 30 dt_gone "$first" || dt_fail "the second QorVqUI did not end the first"
  grep -q "Quit the application by signal(15)" "$DT_WORK/gui.out" || dt_fail "the first GUI printed no quit line"
  dt_gone "$stranger" && dt_fail "another user's QorVqUI process was signalled"
  dt_gone "$DT_GUI" && dt_fail "the second QorVqUI ended"
  win=$(dt_wait_main_window 60)
  shot second-gui "$win"
}

# The visible multi-factor notice: a "Corvane" window of 400 x 225.
mfa_window() { dt_sized_window '^Corvane$' 400 225; }

# The service's multi-factor notice (scripted at the end of a sign-in),
# relayed by the agent: its window opens with the notice's text.
case_mfa_notice() {
  start_all "mfa-notice"
  local win
  enter_portal
  sign_in "$PASSWORD"
  dt_wait_status 3 30
  wait_reply "<type>mfa-notification</type>" 30
  dt_poll 20 mfa_window >/dev/null || dt_fail "the multi-factor notice did not open"
  win=$(mfa_window)
  shot mfa-notice "$win" "400x225"
}

# The settings window on the 1280 x 800 screen: opened from the menu, every
# tab shown in turn (Ctrl+Tab) keeps the window's one size and place inside
# the screen, and OK and Cancel can be clicked.
case_settings_screen() {
  start_all ""
  local win settings size tab
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30  # portal entry
  settings=$(open_settings "$win")
  settings_inside "$settings" General
  size=$(dt_geometry "$settings" | cut -d' ' -f3,4)
  [ "$size" = "700 600" ] || dt_fail "the settings window opened at ${size/ /x}, not 700x600"
  shot settings-general "$settings" 700x600
  local before="$DT_SHOTS/$(printf '%02d' "$SHOT_N")-settings-general.png" now
  for tab in Connections "Host Profile" Troubleshooting Notifications; do
    dt_focus "$settings"
    dt_key ctrl+Tab
    dt_height_settled "$settings" 600 || dt_fail "the settings window changed its height on $tab"
    [ "$(dt_geometry "$settings" | cut -d' ' -f3,4)" = "$size" ] ||
      dt_fail "the settings window is $(dt_geometry "$settings" | cut -d' ' -f3,4 | tr ' ' x) on $tab, not ${size/ /x}"
    settings_inside "$settings" "$tab"
    shot "settings-${tab// /-}" "$settings" 700x600
    now="$DT_SHOTS/$(printf '%02d' "$SHOT_N")-settings-${tab// /-}.png"
    compare -metric AE "$before" "$now" null: 2>/dev/null && dt_fail "Ctrl+Tab did not show $tab"
    before=$now
  done
  local button
  for button in Cancel OK; do
    settings_inside "$settings" "before $button"
    dt_click_in "$settings" "$(settings_button_x "$settings" "$button")" "$(($(dt_geometry "$settings" | cut -d' ' -f4) - 24))"
    dt_window_gone '^Settings$' 10 || dt_fail "$button did not close the settings window"
    [ "$button" = OK ] && break
    win=$(dt_open_main_window)
    settings=$(open_settings "$win")
  done
}

# Presses Tab $4 times in window $2 (screenshots of size $3 named $1-tab-N):
# every stop shows where the focus is, so each press changes the picture; and
# the view's $5 stops come round again, so the picture after press N (each N
# of $6, stops that are no text field: a cursor blinks) is that after press
# N + $5. A window that were a stop of its own would be one more stop that
# shows nothing.
tab_tour() {
  local name=$1 win=$2 size=$3 presses=$4 stops=$5 same=$6 n prev="" sig
  local -a sigs
  for ((n = 1; n <= presses; n++)); do
    dt_key Tab
    shot "$name-tab-$n" "$win" "$size"
    sig=$(identify -format '%#' "$DT_SHOTS/$(printf '%02d' "$SHOT_N")-$name-tab-$n.png")
    [ "$sig" != "$prev" ] || dt_fail "$name: Tab press $n moved the focus to a stop that shows nothing"
    prev=$sig
    sigs[n]=$sig
  done
  for n in $same; do
    [ "${sigs[n]}" = "${sigs[n + stops]}" ] ||
      dt_fail "$name: press $((n + stops)) did not come back to the stop of press $n: not $stops stops"
  done
}

# Tab through portal entry, the sign-in view, the connected view and the
# Preferred Gateway dialog (tab_tour); the empty fields show their hints in
# grey. Enter still acts in each view.
case_focus_tour() {
  start_all "manual-gateways on-demand"
  local win dlg
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30  # portal entry
  dt_focus "$win"
  dt_type "$PORTAL"
  # The portal field, Connect and the menu; Enter on Connect connects.
  tab_tour portal "$win" "${DT_W}x430" 4 3 1
  dt_key Return
  dt_wait_height "$win" 400  # sign-in form
  dt_focus "$win"
  dt_key ctrl+a BackSpace  # the user field is empty: its hint shows
  shot hints "$win" "${DT_W}x400"
  # User, password, Sign In, Cancel (from the user field; press 2 is Sign In).
  tab_tour sign-in "$win" "${DT_W}x400" 6 4 2
  dt_key Tab Tab  # Cancel, the user field
  dt_type "$USER_NAME"
  dt_key Tab
  dt_type "$PASSWORD"
  dt_key Return
  wait_recorded "<user>$USER_NAME</user><passwd>#$PASSWORD</passwd>"
  win=$(wait_connected_view)
  dt_focus "$win"
  # Disconnect, the gateway combo and the menu.
  tab_tour connected "$win" "${DT_W}x$CONNECTED_H" 6 3 "1 2 3"
  # Menu button -> Preferred Gateway (after Settings and Refresh Connection).
  dt_click_in "$win" $((DT_W - 18)) 18
  dt_key Down Down Down Return
  dlg=$(dt_window '^Corvane: Preferred Gateway$' 15) || dt_fail "the Preferred Gateway dialog did not open"
  dt_focus "$dlg"
  shot preferred-gateway "$dlg" 600x500
  # The list, Set As Preferred (the list's row is the choice) and Close;
  # Remove waits for a preferred gateway.
  tab_tour preferred "$dlg" 600x500 6 3 "1 2 3"
  # Back on the list after six presses: Tab Tab to Close, where Enter closes it.
  dt_key Tab Tab
  dt_key Return
  dt_window_gone '^Corvane: Preferred Gateway$' || dt_fail "Enter on Close left the Preferred Gateway dialog open"
}

# Menu -> Settings from the main window $1; prints the settings window's id.
open_settings() {
  dt_focus "$1"
  dt_click_in "$1" $((DT_W - 18)) 18
  dt_key Down Return
  dt_window '^Settings$' 15 || dt_fail "the settings window did not open"
}
# The settings window $1 lies inside the screen ($2 names the step).
settings_inside() {
  local g
  read -r -a g <<<"$(dt_geometry "$1")"
  [ "${g[0]}" -ge 0 ] && [ "${g[1]}" -ge 0 ] && [ $((g[0] + g[2])) -le "$DT_SCREEN_W" ] &&
    [ $((g[1] + g[3])) -le "$DT_SCREEN_H" ] ||
    dt_fail "the settings window on $2 is at ${g[0]},${g[1]} ${g[2]}x${g[3]}, off the ${DT_SCREEN_W}x$DT_SCREEN_H screen"
}
# The middle of OK or Cancel ($2), from the right edge of window $1.
settings_button_x() {
  local w
  w=$(dt_geometry "$1" | cut -d' ' -f3)
  case "$2" in Cancel) echo $((w - 55)) ;; OK) echo $((w - 150)) ;; esac
}

# Cases of one topic may sit in a file of their own beside this one.
for f in "$here"/cases_*.sh; do
  # shellcheck source=/dev/null
  [ -e "$f" ] && . "$f"
done

fn=case_${CASE//-/_}
declare -F "$fn" >/dev/null || { echo "unknown case $CASE" >&2; exit 2; }
rm -rf "$DT_SHOTS"
dt_begin
"$fn"
dt_log "case $CASE passed; screenshots in $DT_SHOTS"
