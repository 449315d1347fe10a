# Desktop cases of the agent link and of window placement, sourced by
# desktop.sh (its helpers and settings apply).

# The share (0 to 1) of clearly red pixels in a picture of window $1.
red_share() {
  dt_x import -window "$1" "$DT_HOME/red.png" 2>/dev/null || { echo 0; return; }
  convert "$DT_HOME/red.png" -fx '(r > 0.7 && g < 0.3 && b < 0.3) ? 1 : 0' -format '%[fx:mean]' info: 2>/dev/null ||
    echo 0
}
shows_red() { awk -v s="$(red_share "$1")" 'BEGIN {exit !(s > 0.002)}'; }

# The agent killed while Connected: the connected view stays (the service
# holds the tunnel) and shows the red lost-agent line beside a disabled
# Disconnect, which a click does not reach; the agent back, the handshake
# shows its state and the line goes.
case_agent_lost_connected() {
  start_all "on-demand"
  local win marker agent_marker base
  enter_portal
  sign_in "$PASSWORD"
  win=$(wait_connected_view)
  shows_red "$win" && dt_fail "the connected view shows red before the agent went"

  kill -KILL "$DT_AGENT"
  dt_poll 5 dt_gone "$DT_AGENT" || dt_fail "the agent did not end"
  dt_wait_log "$(dt_gui_log)" "The connection to QorVqA was lost" 10
  win=$(dt_open_main_window)
  dt_poll 5 shows_red "$win" || { shot no-lost-line "$win"; dt_fail "the connected view shows no lost-agent line"; }
  dt_height_is "$win" "$CONNECTED_H" || dt_fail "the connected view went: $(dt_geometry "$win")"
  shot connected-agent-lost "$win" "${DT_W}x$CONNECTED_H"
  # A click on Disconnect, then the menu: once the menu is up the click was
  # handled, and its log line (if any) comes before the new handshake's.
  base=$(dt_gui_windows)
  dt_click_in "$win" 150 372
  dt_click_in "$win" $((DT_W - 18)) 18
  dt_poll 5 eval '[ "$(dt_gui_windows)" -gt "$base" ]' || dt_fail "the menu did not open"
  shot menu-agent-lost root
  dt_key Escape
  dt_poll 5 eval '[ "$(dt_gui_windows)" -le "$base" ]' || dt_fail "the menu did not close"

  : >>"$(dt_agent_log)"
  marker=$(wc -l <"$(dt_gui_log)")
  agent_marker=$(wc -l <"$(dt_agent_log)")
  dt_start_agent
  dt_poll 30 eval '[ "$(tail -n +"$agent_marker" "$(dt_agent_log)" | grep -c "SocketMonitor started\.")" -ge 1 ]' ||
    dt_fail "the agent did not start again"
  dt_poll 30 dt_log_since "$(dt_gui_log)" "$marker" "Vq Initial Handshake State: 5/5: Complete" ||
    dt_fail "the GUI did not reconnect to the agent"
  ! grep -q "no agent to send the disconnect to" "$(dt_gui_log)" || dt_fail "Disconnect took a click without an agent"
  win=$(wait_connected_view)
  dt_poll 10 eval '! shows_red "$win"' || { shot lost-line-stays "$win"; dt_fail "the lost-agent line stayed"; }
  shot agent-back "$win" "${DT_W}x$CONNECTED_H"
}

# The quarantine notice, a "Corvane" window of 480 x 150.
quarantine_window() { dt_sized_window '^Corvane$' 480 150; }

# Under a window manager the quarantine notice opens at the top right, clear
# of the tray icon and its panel, and a click on its close button closes it
# (and opens no main window, as a click on the icon would).
case_quarantine_close() {
  local notice icon panel g ext
  {
    printf 'wait-connect 60000\nwait-request status 120000\n'
    printf 'send <response><type>status</type><status>Connected</status><portal-status>Connected</portal-status>'
    printf '<state>Connected</state><error-must-show>This computer is quarantined. Contact the help desk.'
    printf '</error-must-show></response>\n'
  } >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  DT_WM=openbox
  start_scripted
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 60
  dt_poll 60 dt_tray_icon >/dev/null || dt_fail "no tray icon"
  dt_cli show status
  notice=$(dt_poll 30 quarantine_window) || dt_fail "the quarantine notice did not open"
  dt_poll 10 page_drawn "$notice" || dt_fail "the quarantine notice did not draw"
  shot quarantine-notice root
  # Clear of the icon's panel: the notice's frame (its title bar above the
  # client area) starts below the panel.
  read -r -a icon <<<"$(dt_tray_icon)"
  read -r -a panel <<<"$(dt_geometry "$(dt_panel)")"
  read -r -a g <<<"$(dt_client_geometry "$notice")"
  ext=$(dt_x xprop -id "$notice" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r -a ext <<<"$ext"
  [ $((g[1] - ${ext[2]:-0})) -ge $((panel[1] + panel[3])) ] ||
    dt_fail "the notice's frame starts at y $((g[1] - ${ext[2]:-0})), inside the panel (${panel[*]})"
  dt_main_window >/dev/null && dt_fail "the main window is open before the click"
  dt_click_close_button "$notice"
  dt_poll 5 eval '! window_viewable "$notice"' || { shot notice-stays root; dt_fail "the close button did not close the notice"; }
  dt_main_window >/dev/null && dt_fail "the click opened the main window: it reached the tray icon"
  dt_log "the tray icon at ${icon[*]}, the notice at ${g[*]}"
}
