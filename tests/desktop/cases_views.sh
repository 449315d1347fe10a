# shellcheck shell=bash
# Desktop cases of the main window's views, sourced by desktop.sh (its
# helpers: start_all, enter_portal, sign_in, shot, ...).

# A plain sign-in leaves the connected view on the screen: the sign-in's
# round (up to the host information, its last message) brings no notice
# whose window would hide the main window, and the window is still there a
# while after (a notice hides it 0.7 s after it opened).
case_signin_stays() {
  start_all ""
  local win end
  enter_portal
  sign_in "$PASSWORD"
  dt_wait_status 3 30
  win=$(dt_wait_main_window 30)
  dt_wait_height "$win" "$CONNECTED_H"
  dt_poll 30 eval '[ "$(dt_gui_received hip)" -ge 1 ]' || dt_fail "the sign-in's host information did not reach the GUI"
  end=$((SECONDS + 3 * DT_SLOW))
  while [ "$SECONDS" -lt "$end" ]; do
    dt_main_window >/dev/null || { shot window-gone root; dt_fail "the main window went away after Connected"; }
    sleep 0.1
  done
  [ "$(dt_gui_received mfa-notification)" -eq 0 ] || dt_fail "a sign-in brought a second-factor notice"
  shot connected "$win" "${DT_W}x$CONNECTED_H"
}

# A sign-in in the default browser at a first sign-in (the on-demand mode not
# known yet): the view that waits for the browser offers Cancel, which tells
# the agent (the cancel request the web window's close sends) and offers
# Connect again.
case_browser_cancel() {
  write_saml_message "" yes
  printf 'wait-connect 60000\nwait-request portal 120000\nwait-request portal 120000\nsend %s\nflow\n' \
    "$DT_WORK/saml-pre-login.xml" >"$DT_WORK/script.txt"
  start_scripted
  local win
  connect_to_portal
  win=$(dt_main_window)
  dt_poll 30 grep -q "^xdg-open " "$DT_HOME/stubs.log" || dt_fail "the default browser was not started"
  # 461 high from the start: the view keeps the room of "Still working..."
  # above Cancel, so Cancel never moves.
  dt_poll 20 dt_height_is "$win" 461 || dt_fail "no view waiting for the browser: $(dt_geometry "$win")"
  shot browser-sign-in "$win"
  # Cancel and the menu are the view's Tab stops (the activated window gives
  # Cancel the focus; Tab goes round to it again); a click on it cancels.
  dt_focus "$win"
  dt_key Tab Tab
  shot cancel-focused "$win"
  dt_click_in "$win" $((DT_W / 2)) $(($(dt_geometry "$win" | cut -d' ' -f4) - 48))
  dt_poll 10 dt_in_log "$(dt_gui_log)" "SEND_TO_VqA: <request><uid>[0-9]+</uid><type>cancel</type><reason>portal-credential</reason>" ||
    dt_fail "Cancel sent no cancel request"
  dt_poll 10 eval 'win=$(dt_main_window) && dt_height_is "$win" 355' || dt_fail "Cancel did not offer Connect"
  shot not-connected "$win" "${DT_W}x355"
}

# GUI requests for the connection's details.
details_requests() { grep -c "SEND_TO_VqA: .*<content>details</content>" "$(dt_gui_log)" 2>/dev/null || true; }
# A details reply with the stand-in's addresses and the signed-in gateway's location.
full_details() {
  grep -q "RECV_FROM_VqA: <response><type>details</type><ipv4>10.8.0.2</ipv4>.*<gwip>198.51.100.7</gwip>.*<location>East coast</location>" \
    "$(dt_gui_log)"
}

# The Connections tab while connected asks for the connection's details as it
# opens (not at the first tick of its five-second timer): the local address,
# the gateway's address and its location show.
case_connections_tab() {
  start_all ""
  local win t0
  enter_portal
  sign_in "$PASSWORD"
  win=$(wait_connected_view)
  open_settings_tab "$win" General
  dt_key ctrl+Tab
  t0=$SECONDS
  # The GUI's log is written a second late.
  dt_poll $((3 * DT_SLOW)) eval '[ "$(details_requests)" -ge 1 ]' ||
    dt_fail "the Connections tab asked for no details within $((3 * DT_SLOW)) s"
  dt_poll 15 eval '[ "$(dt_gui_received details)" -ge 1 ]' || dt_fail "no details reached the GUI"
  full_details || dt_fail "the details lack the address, the gateway's address or its location"
  dt_log "details $((SECONDS - t0)) s after the tab opened"
  shot connections-details "$SETTINGS" 700x600
}
