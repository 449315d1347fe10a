# shellcheck shell=bash
# Desktop cases of the tray icon, sourced by desktop.sh (its helpers: shot,
# start_scripted, dt_*).

# The share of the tray icon's pixels near the colour $1 (a hex triplet), as
# the tray host draws the icon.
tray_share() {
  local panel
  panel=$(dt_panel) || return 1
  dt_x import -window "$panel" "$DT_HOME/tray.png" 2>/dev/null || return 1
  convert "$DT_HOME/tray.png" -fuzz 12% -fill black +opaque "#$1" -fill white -opaque "#$1" \
    -format '%[fx:mean]' info: 2>/dev/null
}
tray_shows() { awk -v s="$(tray_share "$1")" 'BEGIN {exit !(s > 0.01)}'; }
TRAY_GREEN=1f7b52 # the connected shield
TRAY_GREY=8a9496  # not connected

# Connected, then the service goes and comes back and refuses the saved
# password: the sign-in form says so, and the tray icon is the grey one, not
# the connected shield, while the form waits.
case_service_back_refused() {
  local win
  {
    printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' "signin $USER_NAME" 'sleep 2000' 'drop' \
      'wait-connect 60000' "flow password Other-pw3"
  } >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_status 3 60
  dt_poll 30 tray_shows "$TRAY_GREEN" || { shot tray-not-green "$(dt_panel)"; dt_fail "no connected shield while connected"; }
  shot tray-connected "$(dt_panel)"
  wait_reply "Authentication Failed" 60
  win=$(dt_open_main_window)
  dt_wait_height "$win" 400
  shot refused "$win" "${DT_W}x400"
  dt_poll 20 tray_shows "$TRAY_GREY" || { shot tray-not-grey "$(dt_panel)"; dt_fail "the tray icon is not the grey one at the refused sign-in"; }
  ! tray_shows "$TRAY_GREEN" || { shot tray-green "$(dt_panel)"; dt_fail "the connected shield stays at the refused sign-in"; }
  shot tray-refused "$(dt_panel)"
}
