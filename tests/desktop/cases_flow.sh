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

# A sign-in the service never answers: "Connecting..." offers Cancel (the
# window keeping its size when "Still working..." comes), and its click tells
# the agent and leaves "Not Connected" with Connect.
case_connecting_cancel() {
  local win prompt
  prompt='<response><type>user_credential</type><portal-status>Connecting</portal-status>'
  prompt+='<state>Connecting...</state><authentication-message>Enter login credentials</authentication-message>'
  prompt+='<username-label>Username</username-label><password-label>Password</password-label>'
  prompt+="<user-name>$USER_NAME</user-name><username-type>regular</username-type><auth-api>no</auth-api>"
  prompt+='<auth-failed-password-empty>true</auth-failed-password-empty></response>'
  # The credential prompt answers the agent's own first request (no portal
  # named: portal entry stays) and the connect typed; the password gets nothing.
  printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' "send $prompt" 'wait-request portal 60000' \
    "send $prompt" >"$DT_WORK/script.txt"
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
  [ "$(cancel_sent)" -eq 0 ] || dt_fail "a cancel went before Cancel was clicked"
  # Cancel: below "Still working...", 48 pixels above the bottom edge.
  dt_click_in "$win" $((DT_W / 2)) $((CONNECTING_H - 48))
  dt_poll 20 eval '[ "$(cancel_sent)" -ge 1 ]' || {
    shot after-click "$win"
    dt_fail "Cancel told the agent nothing"
  }
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$NOT_CONNECTED_H"
  shot not-connected "$win" "${DT_W}x$NOT_CONNECTED_H"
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
