# shellcheck shell=bash
# Desktop cases by keys alone, sourced by desktop.sh (its helpers: start_all,
# enter_portal, sign_in, wait_connected_view, shot, ...).

# The menu's popup: a viewable override-redirect window of the GUI larger
# than the tray icon (menus have no name of their own).
menu_popup() {
  local id w h
  for id in $(dt_x xdotool search --onlyvisible --pid "$DT_GUI" 2>/dev/null); do
    dt_x xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    read -r w h <<<"$(dt_geometry "$id" | cut -d' ' -f3-)"
    [ "${w:-0}" -gt 100 ] && [ "${h:-0}" -gt 60 ] && { echo "$id"; return 0; }
  done
  return 1
}
no_menu_popup() { ! menu_popup >/dev/null; }

# The menu by keys: F10 opens it from the connected view with its first item
# current, Escape closes it; Tab reaches the menu button, Space opens it, and
# the arrows and Return open Preferred Gateway, where Down and Return set the
# second gateway as preferred.
case_menu_keys() {
  start_all "manual-gateways on-demand"
  local win dlg
  enter_portal
  sign_in "$PASSWORD"
  win=$(wait_connected_view)
  no_menu_popup || dt_fail "a menu is open before any key"
  dt_focus "$win"
  dt_key F10
  dt_poll 10 menu_popup >/dev/null || dt_fail "F10 opened no menu"
  shot menu-f10 root
  dt_key Escape
  dt_poll 10 no_menu_popup || dt_fail "Escape left the menu open"
  # The focus is back on Disconnect: the gateway box, then the menu, which
  # Space opens.
  dt_key Tab Tab space
  dt_poll 10 menu_popup >/dev/null || dt_fail "the menu, two Tab stops after Disconnect, did not open by Space"
  # Settings, Refresh Connection, Preferred Gateway.
  dt_key Down Down Return
  dlg=$(dt_window '^Corvane: Preferred Gateway$' 15) || dt_fail "the menu's keys did not open Preferred Gateway"
  dt_focus "$dlg"
  dt_key Down
  shot preferred-by-keys "$dlg" 600x500
  dt_key Return
  dt_poll 15 eval 'grep -q "SEND_TO_VqA: <request><type>set-preferred-gateway</type>" "$(dt_gui_log)"' ||
    dt_fail "Return on the list's row sent no set-preferred-gateway request"
}

# A list popup of the GUI (the gateway box's): a viewable override-redirect
# window wider than 100 pixels.
list_popup() {
  local id w
  for id in $(dt_x xdotool search --onlyvisible --pid "$DT_GUI" 2>/dev/null); do
    dt_x xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    w=$(dt_geometry "$id" | cut -d' ' -f3)
    [ "${w:-0}" -gt 100 ] && { echo "$id"; return 0; }
  done
  return 1
}
no_list_popup() { ! list_popup >/dev/null; }
disconnects_sent() { grep -c "SEND_TO_VqA: <request>.*<type>disconnect</type>" "$(dt_gui_log)" 2>/dev/null || true; }

# The menu gives the focus back: on portal entry, F10 and Escape leave the
# typing in the portal field (Connect goes with what was typed); on the
# connected view, after F10 and Escape, Tab reaches Disconnect, the gateway
# box and the menu in turn (tab_tour), and Return on the gateway box opens its
# list and does not disconnect.
case_menu_escape() {
  start_all "manual-gateways on-demand"
  local win
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30  # portal entry
  dt_focus "$win"
  dt_key F10
  dt_poll 10 menu_popup >/dev/null || dt_fail "F10 opened no menu on portal entry"
  dt_key Escape
  dt_poll 10 no_menu_popup || dt_fail "Escape left the menu open"
  dt_type "$PORTAL"
  shot typed-after-menu "$win" "${DT_W}x430"
  dt_key Return
  dt_wait_height "$win" 400  # the sign-in form: the typed portal reached the field
  sign_in "$PASSWORD"
  win=$(wait_connected_view)
  dt_focus "$win"
  shot connected-focus "$win" "${DT_W}x$CONNECTED_H"
  dt_key F10
  dt_poll 10 menu_popup >/dev/null || dt_fail "F10 opened no menu on the connected view"
  dt_key Escape
  dt_poll 10 no_menu_popup || dt_fail "Escape left the menu open"
  # From Disconnect: the gateway box, the menu, Disconnect, twice round.
  tab_tour after-menu "$win" "${DT_W}x$CONNECTED_H" 6 3 "1 2 3"
  dt_key Tab  # the gateway box
  dt_key Return
  dt_poll 10 list_popup >/dev/null || {
    shot return-on-box "$win" "${DT_W}x$CONNECTED_H"
    dt_fail "Return on the gateway box did not open its list"
  }
  shot gateway-list root
  dt_key Escape
  dt_poll 10 no_list_popup || dt_fail "Escape left the gateway list open"
  [ "$(disconnects_sent)" -eq 0 ] || dt_fail "Return on the gateway box disconnected"
  dt_height_is "$win" "$CONNECTED_H" || dt_fail "the connected view went away: $(dt_geometry "$win")"
}

# Escape on the sign-in form is its Cancel: the agent is told and Not
# Connected shows.
case_signin_escape() {
  start_all "manual-gateways on-demand"
  local win
  enter_portal
  win=$(dt_main_window) || dt_fail "no main window for the sign-in"
  dt_focus "$win"
  dt_key Escape
  dt_poll 10 dt_in_log "$(dt_gui_log)" \
    "SEND_TO_VqA: <request><uid>[0-9]+</uid><type>cancel</type><reason>portal-credential</reason>" ||
    dt_fail "Escape on the sign-in form sent no cancel"
  win=$(dt_open_main_window)
  dt_poll 20 eval '! dt_height_is "$win" 400' || dt_fail "the sign-in form stayed after Escape"
  shot after-escape "$win"
}

# Under a window manager, Settings opened by keys from the main window keeps
# the window up; Escape closes Settings and gives the focus back to the main
# window, where the typing goes on in the portal field.
case_settings_focus() {
  DT_WM=openbox
  start_all "manual-gateways on-demand"
  local win dlg
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30  # portal entry
  dt_focus "$win"
  dt_key F10
  dt_poll 10 menu_popup >/dev/null || dt_fail "F10 opened no menu"
  dt_key Return  # Settings, the first item
  dlg=$(dt_window '^Settings$' 15) || dt_fail "Return on Settings opened no settings window"
  dt_poll 10 dt_has_focus "$dlg" || dt_fail "the settings window did not take the focus"
  shot settings-over-window root
  dt_main_window >/dev/null || dt_fail "the main window hid when Settings opened"
  dt_focus "$dlg"
  dt_key Escape
  dt_window_gone '^Settings$' || dt_fail "Escape left Settings open"
  dt_poll 10 dt_has_focus "$win" || dt_fail "closing Settings left the focus on \"$(dt_focused_name)\""
  dt_focus "$win"
  dt_type "$PORTAL"
  dt_key Return
  dt_wait_height "$win" 400  # the sign-in form
  shot back-in-window "$win" "${DT_W}x400"
}
