# shellcheck shell=bash
# Desktop cases of the main window's state after the agent's steps, sourced
# by desktop.sh (its helpers: shot, wait_recorded, dt_*).

# The connected status (on demand) the service sends at the sign-in and again
# after a right passcode.
connected_status() {
  local gw='<entry><gateway>gw-east.example.test</gateway><description>East</description><tunnel>yes</tunnel>'
  gw+="<location>East coast</location><authenticated>yes</authenticated><login-time>$(date +%s)</login-time>"
  gw+='<lifetime>86400</lifetime></entry>'
  printf '%s' '<response><type>status</type><status>Connected</status><portal-status>Connected</portal-status>' \
    '<state>Connected</state><error></error><on-demand>yes</on-demand><user-name>demo</user-name>' \
    '<username-type>regular</username-type><connect-mode>0</connect-mode><server-ip>198.51.100.7</server-ip>' \
    "<local-ip>10.8.0.2</local-ip><protocol>IPSec</protocol><gateway-list type=\"external\" user=\"demo\">$gw" \
    '</gateway-list><portal>portal.example.test</portal></response>'
}

# Connected statuses the GUI received from the agent.
connected_received() {
  grep -c "RECV_FROM_VqA: <response><type>status</type><state>Connected</state>" "$(dt_gui_log)" 2>/dev/null || true
}

# A passcode challenge the service pushes while the client is connected and
# the window hidden comes as a prompt; the window opened from the tray behind
# it shows the connected view with Disconnect (not "Not Connected" with
# Connect), and so it does once the answer went and the service said
# Connected again.
case_challenge_connected() {
  local win dlg before
  CONNECTED_H=420  # on demand: a Disconnect button
  connected_status >"$DT_WORK/connected.xml"
  # The saved credential signs in at the agent's start; the challenge comes
  # when the test asks for a status, once the GUI knows of the connection.
  printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' 'send connected.xml' 'wait-request status 120000' \
    'send <response><type>challenge</type><respmsg>Enter the passcode from your token</respmsg></response>' \
    'wait-request challenge 120000' 'send connected.xml' >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_status 3 60
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 60
  dt_poll 30 eval '[ "$(connected_received)" -ge 1 ]' || dt_fail "the GUI was not told of the connection"
  dt_main_window >/dev/null && dt_fail "the main window is open: the challenge would go into it"
  dt_cli show status
  dlg=$(dt_window '^Corvane Challenge$' 60) || dt_fail "the challenge prompt did not show"
  shot challenge-prompt "$dlg"
  win=$(dt_open_main_window)
  dt_height_settled "$win" "$CONNECTED_H" || {
    shot not-connected "$win"
    dt_fail "behind the prompt the window shows $(dt_geometry "$win"), not the connected view"
  }
  shot connected-behind-prompt "$win" "${DT_W}x$CONNECTED_H"
  dlg=$(dt_window '^Corvane Challenge$' 10) || dt_fail "the challenge prompt went with the window"
  before=$(connected_received)
  dt_focus "$dlg"
  dt_type 246810
  dt_key Return
  wait_recorded "<type>challenge</type><secure-id>#246810</secure-id>"
  dt_window_gone '^Corvane Challenge$' || dt_fail "the challenge prompt stayed open after its answer"
  # The service's status after the answer reaches the GUI.
  dt_poll 30 eval '[ "$(connected_received)" -gt "$before" ]' ||
    dt_fail "the GUI received no connected status after the answer"
  win=$(dt_open_main_window)
  dt_poll 20 dt_height_is "$win" "$CONNECTED_H" || {
    shot not-connected "$win"
    dt_fail "the window shows $(dt_geometry "$win"), not the connected view, while the agent is connected"
  }
  shot connected-after-challenge "$win" "${DT_W}x$CONNECTED_H"
}

SIGN_IN_H=400  # the sign-in form

# Whether the tray host shows the connected icon: a share of its pixels green.
tray_connected() {
  dt_x import -window "$(dt_panel)" "$DT_HOME/tray.png" 2>/dev/null || return 1
  convert "$DT_HOME/tray.png" -fx '(g > r + 0.2 && g > b + 0.1) ? 1 : 0' -format '%[fx:mean]' info: 2>/dev/null |
    awk '{exit !($1 > 0.1)}'
}

# The portal asks again (the stand-in's prompt, no status) over a tunnel that
# stands, once the test's status request comes; $1 is the script's part
# before it (the sign-in, and for a restoring agent the service's drop and
# return). Escape on the sign-in form cancels it: the agent declines the
# prompt and asks the service's status, which says connected; nothing is
# disconnected, and the window (never Not Connected meanwhile) and the tray
# icon read Connected. $2 names the screenshots.
prompt_cancel_keeps_tunnel() {
  local win before pos
  printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' "signin $USER_NAME no-notice" "$1" \
    "portal-prompt $USER_NAME" 'wait-request status 120000' "status connected $USER_NAME" >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_status 3 60
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 60
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$CONNECTED_H"
  dt_cli show status
  dt_poll 60 dt_height_is "$win" "$SIGN_IN_H" || { shot no-form "$win"; dt_fail "the portal's prompt drew no sign-in form"; }
  shot "$2-form" "$win" "${DT_W}x$SIGN_IN_H"
  before=$(dt_requests status)
  dt_focus "$win"
  dt_key Escape
  dt_poll 10 dt_in_log "$(dt_gui_log)" "SEND_TO_VqA: <request>.*<type>cancel</type><reason>portal-credential</reason>" ||
    dt_fail "Escape on the sign-in form sent no cancel"
  dt_height_is "$win" "$NOT_CONNECTED_H" && { shot not-connected "$win"; dt_fail "Not Connected over a standing tunnel"; }
  dt_poll 30 eval '[ "$(dt_requests status)" -gt "$before" ]' || dt_fail "the agent asked the service nothing"
  [ "$(dt_requests disconnect)" -eq 0 ] || dt_fail "the cancel took the tunnel down"
  dt_wait_height "$win" "$CONNECTED_H"
  shot "$2-connected" "$win" "${DT_W}x$CONNECTED_H"
  # The tray icon is the connected one (green), its tooltip on a hover.
  dt_poll 10 tray_connected || { shot tray-not-connected root; dt_fail "the tray icon does not read Connected"; }
  pos=$(dt_tray_icon) || dt_fail "no tray icon"
  # shellcheck disable=SC2086
  dt_x xdotool mousemove --sync $pos
  shot "$2-tray" root
  [ "$(dt_requests disconnect)" -eq 0 ] || dt_fail "a disconnect went after the cancel"
}

case_prompt_connected_cancel() {
  NOT_CONNECTED_H=355
  prompt_cancel_keeps_tunnel 'wait-request status 120000' connected
}

# The same once the service went and came back: the agent restores the
# connection and signs in again, and the portal asks before any status.
case_prompt_restoring_cancel() {
  NOT_CONNECTED_H=355
  prompt_cancel_keeps_tunnel "$(printf '%s\n' 'wait-request status 120000' 'drop' 'wait-connect 60000' \
    'wait-request portal 60000')" restoring
}
