#!/usr/bin/env bash
# The desktop program end to end, driven as a person drives it: Xvfb with a
# tray host, the real QorVqUI and QorVqA as the test user, the stand-in
# service as root, xdotool typing and clicking. Every step is checked by what
# the agent logged or the service recorded; every case ends with checked
# screenshots kept in BUILD/desktop-screens/CASE/.
#
#   run-in-ns.sh --root -- desktop.sh BUILD CASE
#
# Cases: signin, wrong-password, challenge, change-password, saml, menu,
# agent-restart, instances.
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
  dt_wait_status 3 30
  local win
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$CONNECTED_H"
  echo "$win"
}

gateway_requests() { echo $(($(dt_requests manual-gateway) + $(dt_requests portal))); }

case_signin() {
  start_all "manual-gateways on-demand"
  local panel win before
  panel=$(dt_panel)
  enter_portal
  sign_in "$PASSWORD"
  wait_recorded "<user>$USER_NAME</user><passwd>#$PASSWORD</passwd>"
  win=$(wait_connected_view)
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
  win=$(wait_connected_view)
  shot gateway-chosen "$win" "${DT_W}x$CONNECTED_H"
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
  sign_in "$PASSWORD"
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
  # Enter in the window's challenge form does nothing (the window is no
  # dialog, so its default button does not take Enter): Tab to Sign In.
  if [ -n "$dlg" ]; then dt_key Return; else dt_key Tab space; fi
  wait_recorded "<type>challenge</type><secure-id>#246810</secure-id>"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
}

case_change_password() {
  start_all "password $PASSWORD change-password New-pw22"
  local dlg win
  enter_portal
  sign_in "$PASSWORD"
  wait_reply "<type>change-password</type>"
  dlg=$(dt_window '^Corvane Password Change$' 20) || dt_fail "no password-change prompt"
  shot change-password-prompt "$dlg"
  dt_focus "$dlg"
  # The user name is filled in and read-only; focus starts in the current
  # password: current, new, confirmation.
  dt_type "$PASSWORD"
  dt_key Tab
  dt_type New-pw22
  dt_key Tab
  dt_type New-pw22
  dt_key Return
  wait_recorded "<new-password>#New-pw22</new-password>"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
}

# The sign-in page (a form that leads to the result page with the four
# markers, the typed user in it), sent base64 in a saml-pre-login message.
write_saml_message() {
  local page
  page=$(base64 -w0 "$here/saml-signin.html")
  printf '<response><type>saml-pre-login</type><saml-auth-method>POST</saml-auth-method><saml-request>%s</saml-request><saml-default-browser>no</saml-default-browser><use-default-browser>no</use-default-browser></response>\n' \
    "$page" >"$DT_WORK/saml-pre-login.xml"
}

case_saml() {
  write_saml_message
  # The agent asks for the portal once at its start; the second request is
  # the GUI's connect, answered with the sign-in page.
  # On demand: an always-on GUI answers the portal message of the sign-in
  # with a connect of its own, which (without a saved password) prompts.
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
}
# Per clear request the GUI sent, in order: whether it carried the confirmation.
clear_confirmations() {
  grep "SEND_TO_VqA: <request><type>clear</type>" "$(dt_gui_log)" 2>/dev/null |
    awk '{printf "%s%s", (NR > 1 ? " " : ""), (/<confirmed>yes<\/confirmed>/ ? "yes" : "no")}'
}

# Clicks Sign Out (right end of the General tab's first row) and answers the
# confirmation: the accepting button has focus, Tab moves to the refusing one.
sign_out_answer() {
  local settings=$1 answer=$2 dlg
  dt_focus "$settings"
  dt_click_in "$settings" $(( $(dt_geometry "$settings" | cut -d' ' -f3) - 60 )) 60
  dlg=$(dt_window '^Corvane$' 15) || dt_fail "no sign-out confirmation"
  shot "sign-out-confirm-$answer" "$dlg"
  dt_focus "$dlg"
  [ "$answer" = no ] && dt_key Tab
  dt_key space
  dt_window_gone_id "$dlg"
}
window_viewable() { dt_x xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
dt_window_gone_id() { dt_poll 15 eval '! window_viewable "$dlg"' || dt_fail "the confirmation stayed open"; }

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
  local marker
  marker=$(wc -l <"$(dt_agent_log)")
  dt_start_agent
  dt_poll 30 eval '[ "$(tail -n +"$marker" "$(dt_agent_log)" | grep -c "SocketMonitor started\.")" -ge 1 ]' \
    || dt_fail "the agent did not start again"
  # The next user action (Disconnect) reconnects the GUI and reaches the agent.
  win=$(dt_open_main_window)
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
  sleep 1
  dt_gone "$DT_GUI" && dt_fail "the GUI without an agent did not keep waiting"
  local t0=$SECONDS
  kill -TERM "$DT_GUI"
  dt_poll 3 dt_gone "$DT_GUI" || dt_fail "TERM did not end the GUI waiting for the agent"
  [ $((SECONDS - t0)) -le 3 ] || dt_fail "TERM took $((SECONDS - t0)) s"
  grep -q "Quit the application by signal(15)" "$DT_WORK/gui.out" || dt_fail "no quit line"
  # Agent and GUI again: the saved credential signs in before the GUI is
  # there (the whole sign-in); its handshake must still show the connection.
  marker=$(wc -l <"$(dt_agent_log)")
  dt_start_agent
  # The sign-in's last message is the second-factor notice.
  dt_poll 30 eval 'tail -n +"$marker" "$(dt_agent_log)" | grep -q "message type from the service = mfa-notification"' ||
    dt_fail "the restarted agent did not sign in with the saved credential"
  dt_start_gui
  win=$(dt_open_main_window)
  dt_height_settled "$win" "$CONNECTED_H" || {
    shot restarted-not-connected "$win"
    dt_fail "a GUI started while the agent is connected does not show the connected view"
  }
  shot restarted "$win" "${DT_W}x$CONNECTED_H"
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

fn=case_${CASE//-/_}
declare -F "$fn" >/dev/null || { echo "unknown case $CASE" >&2; exit 2; }
rm -rf "$DT_SHOTS"
dt_begin
"$fn"
dt_log "case $CASE passed; screenshots in $DT_SHOTS"
