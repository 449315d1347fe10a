# shellcheck shell=bash
# Desktop cases of the ways out of a wait and of the always-on Disconnect,
# sourced by desktop.sh (its helpers: shot, start_all, start_scripted, dt_*).

CONNECTING_H=421  # "Connecting..." with its Cancel, "Still working..." or not
NOT_CONNECTED_H=355

# Whether window $1 shows the yellow of "Still working...".
still_working_shown() {
  dt_x import -window "$1" "$DT_HOME/still.png" 2>/dev/null || return 1
  convert "$DT_HOME/still.png" -fuzz 10% -fill black +opaque yellow -fill white -opaque yellow \
    -format '%[fx:mean]' info: 2>/dev/null | awk '{exit !($1 > 0.005)}'
}

# Cancel requests the GUI sent to the agent.
cancel_sent() {
  grep -c "SEND_TO_VqA: <request>.*<type>cancel</type><reason>portal-credential</reason>" "$(dt_gui_log)" \
    2>/dev/null || true
}

# The service's status once it stopped a sign-in.
STOPPED='<response><type>status</type><status>Disconnected</status><portal-status>Disconnected</portal-status>'
STOPPED+='<state>Disconnected</state><error></error><on-demand>no</on-demand></response>'
# The end of a script whose sign-in the service never answers: the agent's
# disconnect (its cancel) is answered with that status 8 s later.
stop_on_disconnect() { printf '%s\n' 'wait-request disconnect 120000' 'sleep 8000' "send $STOPPED"; }

# Return on Cancel, which "Connecting..." in window $1 opened with: the agent
# stops the sign-in with a disconnect to the service; the view keeps
# "Connecting..." with Cancel greyed until the service's answer, then shows
# "Not Connected" with Connect, and the agent's status is the stopped one.
# $2 names the screenshots.
cancel_by_keys() {
  local win=$1 shown marker
  [ "$(cancel_sent)" -eq 0 ] || dt_fail "a cancel went before Cancel was pressed"
  marker=$(wc -l <"$(dt_agent_log)")
  dt_focus "$win"
  shot "$2-cancel-focused" "$win" "${DT_W}x$CONNECTING_H"
  dt_key Return
  dt_poll 20 eval '[ "$(cancel_sent)" -ge 1 ]' || {
    shot "$2-after-return" "$win"
    dt_fail "Return on Connecting told the agent nothing (was Cancel focused?)"
  }
  wait_recorded "<type>disconnect</type>" 30
  shot "$2-cancelling" "$win" "${DT_W}x$CONNECTING_H"
  dt_poll 30 dt_log_since "$(dt_agent_log)" "$marker" "Current status is changed to -3\\." ||
    dt_fail "the agent's status did not become the stopped one"
  shown=$(dt_open_main_window)
  dt_wait_height "$shown" "$NOT_CONNECTED_H"
  shot "$2-not-connected" "$shown" "${DT_W}x$NOT_CONNECTED_H"
}

# This window's own sign-in at the portal, which the service never answers:
# "Connecting..." offers Cancel (the window keeping its size when "Still
# working..." comes), and Return on it cancels with the agent.
case_connecting_cancel() {
  local win prompt
  prompt='<response><type>user_credential</type><portal-status>Connecting</portal-status>'
  prompt+='<state>Connecting...</state><authentication-message>Enter login credentials</authentication-message>'
  prompt+='<username-label>Username</username-label><password-label>Password</password-label>'
  prompt+="<user-name>$USER_NAME</user-name><username-type>regular</username-type><auth-api>no</auth-api>"
  prompt+='<auth-failed-password-empty>true</auth-failed-password-empty></response>'
  # The credential prompt answers the agent's own first request (no portal
  # named: portal entry stays) and the connect typed; the password gets nothing.
  {
    printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' "send $prompt" 'wait-request portal 60000' \
      "send $prompt"
    stop_on_disconnect
  } >"$DT_WORK/script.txt"
  start_scripted
  enter_portal
  sign_in "$PASSWORD"
  wait_recorded "<user>$USER_NAME</user><passwd>#$PASSWORD</passwd>"
  win=$(dt_main_window) || dt_fail "the window went away at the sign-in"
  dt_wait_height "$win" "$CONNECTING_H"
  shot connecting "$win" "${DT_W}x$CONNECTING_H"
  # "Still working..." (on yellow) comes after 8 s, in the place kept for it.
  dt_poll 30 still_working_shown "$win" || dt_fail "no \"Still working...\" within 30 s"
  dt_height_is "$win" "$CONNECTING_H" || dt_fail "the window changed its size to $(dt_geometry "$win")"
  shot still-working "$win" "${DT_W}x$CONNECTING_H"
  cancel_by_keys "$win" own
}

# The agent's own start with the saved sign-in, which the service never
# answers: the window opened from the tray shows "Connecting...", and Return
# on its Cancel stops the sign-in at the portal.
case_cancel_own_start() {
  local win
  { printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000'; stop_on_disconnect; } >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  wait_recorded "<type>portal</type>" 30
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 60
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$CONNECTING_H"
  shot connecting "$win" "${DT_W}x$CONNECTING_H"
  cancel_by_keys "$win" agent-start
}

# A sign-in, then the service goes and comes back: the agent signs in again
# of its own accord with the saved sign-in, which the service, saying it is
# disconnected at its portal, now never answers (the always-on window shows
# Connecting); Return on Connecting's Cancel stops it at the portal.
case_cancel_reconnect() {
  local win again
  again='<response><type>status</type><status>Disconnected</status><portal-status>Connecting</portal-status>'
  again+='<state>Disconnected</state><error></error><on-demand>no</on-demand></response>'
  {
    printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' "signin $USER_NAME" 'sleep 2000' 'drop' \
      'wait-connect 60000' 'wait-request portal 60000' "send $again"
    stop_on_disconnect
  } >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_status 3 60
  dt_poll 30 eval '[ "$(dt_requests portal)" -ge 2 ]' || dt_fail "the agent did not sign in again"
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$CONNECTING_H"
  shot reconnecting "$win" "${DT_W}x$CONNECTING_H"
  cancel_by_keys "$win" reconnect
}

# The demo's always-on connection: Disconnect in the ≡ menu disables it (the
# stand-in names an override method), and no refusal comes; the disabled
# view's menu still opens Settings.
case_demo_disconnect() {
  local win
  start_all ""
  enter_portal
  sign_in "$PASSWORD"
  win=$(wait_connected_view)
  dt_wait_log "$(dt_gui_log)" "RECV_FROM_VqA: <response><type>hip</type>" 30
  shot connected "$win" "${DT_W}x$CONNECTED_H"
  dt_focus "$win"
  dt_click_in "$win" $((DT_W - 18)) 18
  dt_key Up Return  # Disconnect, the last item
  dt_wait_requests disable 1
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$NOT_CONNECTED_H"  # "Corvane is disabled" with Connect
  shot disabled "$win" "${DT_W}x$NOT_CONNECTED_H"
  dt_no_window "^Corvane Notification$" || dt_fail "a notice came with the Disconnect"
  # Its menu opens by keys, and Settings, its first item, opens.
  dt_focus "$win"
  dt_key F10
  dt_poll 10 menu_popup >/dev/null || dt_fail "F10 opened no menu on the disabled view"
  shot disabled-menu root
  dt_key Return
  dt_window '^Settings$' 15 >/dev/null || dt_fail "the disabled view's menu opened no Settings"
}

# Connected, then the service goes and comes back, and the agent's own sign-in
# again meets a password change: the shown main window stays up behind the
# prompt, and the answer's state (connected again) shows in it.
case_service_back_password() {
  local win dlg
  {
    printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' "signin $USER_NAME" 'sleep 2000' 'drop' \
      'wait-connect 60000' "flow password $PASSWORD change-password New-pw22"
  } >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_status 3 60
  win=$(dt_open_main_window)
  dlg=$(dt_window '^Corvane Password Change$' 60) || dt_fail "no password-change prompt once the service was back"
  dt_main_window >/dev/null || { shot vanished root; dt_fail "the main window went away at the prompt"; }
  shot prompt-over-window root
  answer_password_change "$dlg"
  win=$(dt_poll 30 dt_main_window) || dt_fail "the answer's state is not on the screen"
  dt_wait_height "$win" "$CONNECTED_H"
  shot connected-again "$win" "${DT_W}x$CONNECTED_H"
}
