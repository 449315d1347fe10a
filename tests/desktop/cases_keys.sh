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
  local win dlg n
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
  # Disconnect, the gateway combo, the menu: Tab until Space opens it.
  for n in 1 2 3; do
    dt_key Tab space
    dt_poll 2 menu_popup >/dev/null && break
  done
  menu_popup >/dev/null || dt_fail "no Tab stop of the main window opens the menu by Space"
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
