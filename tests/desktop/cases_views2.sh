# shellcheck shell=bash
# Desktop cases of views that say what is true, sourced by desktop.sh (its
# helpers: start_scripted, shot, connected_status, write_saml_message, ...).

# Portal entry of a fresh start: types the portal and connects. The agent
# asked the service for the portal once at its start; the connect is the
# second portal request.
connect_to_portal() {
  local win
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30
  dt_focus "$win"
  dt_type "$PORTAL"
  dt_key Return
}

# A visible "Corvane" window other than the main window (a confirmation).
confirm_window() {
  local id
  for id in $(dt_x xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null); do
    [ "$(dt_geometry "$id" | cut -d' ' -f3)" != "$DT_W" ] && { echo "$id"; return 0; }
  done
  return 1
}

# Whether the top 60 % of screenshots $1 and $2 (names in $DT_SHOTS without
# ".png": the prompt's text, above its field and buttons, whose caret
# blinks) are the same.
same_top() {
  local a=$DT_HOME/top-a.png b=$DT_HOME/top-b.png
  convert "$DT_SHOTS/$1.png" -gravity North -crop 100%x60%+0+0 +repage "$a"
  convert "$DT_SHOTS/$2.png" -gravity North -crop 100%x60%+0+0 +repage "$b"
  compare -metric AE "$a" "$b" null: 2>/dev/null
}

# A numbered screenshot of window $2 named $1 (its name goes to SHOT), taken
# again until its top $4 ("differs" or "same") that of shot $3: a key's
# redraw may come late on a busy machine. False when it did not within 10 s.
shot_until() {
  local end=$((SECONDS + 10 * DT_SLOW)) seen
  SHOT_N=$((SHOT_N + 1))
  SHOT=$(printf '%02d' "$SHOT_N")-$1
  while :; do
    dt_shot "$SHOT" "$2"
    seen=differs
    same_top "$3" "$SHOT" && seen=same
    [ "$seen" = "$4" ] && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# The colour of the pixel at ($2, $3) of window $1, as ImageMagick names it.
pixel_of() {
  dt_x import -window "$1" "$DT_HOME/pixel.png" 2>/dev/null &&
    convert "$DT_HOME/pixel.png" -crop "1x1+$2+$3" +repage txt:- | tail -n 1 | grep -oE '#[0-9A-Fa-f]{6}'
}

# A gateway list that comes after Connected (100 gateways the user may choose)
# brings the Gateway row to the connected view on the screen: its combo sits
# at the foot of the window, and a gateway chosen in it reaches the service.
case_gateway_later() {
  local win manual="" i before
  CONNECTED_H=420  # on demand: a Disconnect button
  connected_status >"$DT_WORK/connected.xml"
  for ((i = 0; i < 100; i++)); do
    manual+=$(printf '<entry><gateway>gw-%03d.example.test</gateway><description>Site%03d</description>' "$i" "$i")
    manual+='<tunnel>no</tunnel><location>Elsewhere</location><authenticated>no</authenticated><manual>yes</manual></entry>'
  done
  connected_status | sed "s#</gateway-list>#$manual</gateway-list>#" >"$DT_WORK/gateways.xml"
  # The saved credential signs in at the agent's start, without a list to
  # choose from; the list comes at a status request the test makes later.
  printf '%s\n' 'wait-connect 60000' 'wait-request portal 60000' 'send connected.xml' \
    'wait-request status 120000' 'send gateways.xml' >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  start_scripted
  dt_wait_status 3 60
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 60
  dt_poll 30 eval '[ "$(connected_received)" -ge 1 ]' || dt_fail "the GUI was not told of the connection"
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$CONNECTED_H"
  shot connected-without-list "$win" "${DT_W}x$CONNECTED_H"
  dt_cli show status
  dt_wait_log "$(dt_gui_log)" "RECV_FROM_VqA: <response><type>status</type>.*Site099" 60
  win=$(dt_open_main_window)
  dt_wait_height "$win" "$CONNECTED_H"
  shot connected-with-list "$win" "${DT_W}x$CONNECTED_H"
  # The combo at the bottom right, where case_signin chooses a gateway.
  before=$(gateway_requests)
  dt_focus "$win"
  dt_click_in "$win" 220 400
  dt_key Down Down Return
  dt_poll 20 eval '[ "$(gateway_requests)" -gt "$before" ]' ||
    { shot no-gateway-row "$win"; dt_fail "a click on the Gateway row chose nothing: no row after the later list"; }
  grep -E "<type>(manual-gateway|portal)</type>" "$DT_WORK/requests.txt" | tail -n 1 |
    grep -qE "<manual-select-gateway-ip>(Site|gw-)[0-9]{3}" || dt_fail "the chosen gateway did not reach the service"
}

# The server-certificate warning: Return, as the first key a user presses,
# cancels (Cancel is the focused default): no connect without the check goes
# out, and the window offers Connect again.
case_cert_warning_enter() {
  printf '%s\n' 'wait-connect 60000' 'wait-request portal 120000' 'wait-request portal 120000' \
    'send <response><type>portal-certificate-verification</type><error-code>0</error-code></response>' \
    'flow' >"$DT_WORK/script.txt"
  start_scripted
  local dlg win portals
  connect_to_portal
  dt_wait_requests portal 2 30
  dt_poll 30 confirm_window >/dev/null || dt_fail "the server-certificate warning did not show"
  dlg=$(confirm_window)
  shot cert-warning "$dlg"
  portals=$(dt_requests portal)
  dt_focus "$dlg"
  dt_key Return
  dt_poll 15 eval '! confirm_window >/dev/null' || dt_fail "Return left the server-certificate warning open"
  win=$(dt_open_main_window)
  dt_poll 20 dt_height_settled "$win" 355 ||
    { shot after-return "$win"; dt_fail "after Return the window shows $(dt_geometry "$win"), not Connect (355)"; }
  shot not-connected "$win" "${DT_W}x355"
  [ "$(dt_requests portal)" -eq "$portals" ] || dt_fail "Return on the warning connected without the check"
}

# A long challenge scrolls from the keyboard: Page Down from the response
# field and from OK, Ctrl+End to its end and Ctrl+Home back to its start,
# and the answer still goes from the field.
case_challenge_keys() {
  local dlg top
  start_long_challenge
  dlg=$CHALLENGE_DLG
  dt_focus "$dlg"
  shot top "$dlg"
  top=$(printf '%02d' "$SHOT_N")-top
  dt_key Next
  shot_until page-down "$dlg" "$top" differs || dt_fail "Page Down in the response field did not scroll the challenge"
  dt_key ctrl+End
  shot_until end "$dlg" "$SHOT" differs || dt_fail "Ctrl+End did not scroll the challenge on to its end"
  dt_key ctrl+Home
  shot_until home "$dlg" "$top" same || dt_fail "Ctrl+Home did not bring the challenge back to its start"
  dt_key Tab Next
  shot_until page-down-from-ok "$dlg" "$top" differs || dt_fail "Page Down on OK did not scroll the challenge"
  dt_key shift+Tab
  dt_type 246810
  dt_key Return
  wait_recorded "<type>challenge</type><secure-id>#246810</secure-id>"
}

# The default-browser wait: "Still working..." comes in a place kept for it,
# so the window keeps its height and Cancel its place, and a click aimed at
# Cancel before the bar came still cancels after.
case_browser_cancel_stays() {
  write_saml_message "" yes
  printf 'wait-connect 60000\nwait-request portal 120000\nwait-request portal 120000\nsend %s\nflow\n' \
    "$DT_WORK/saml-pre-login.xml" >"$DT_WORK/script.txt"
  start_scripted
  local win h bar_y
  connect_to_portal
  win=$(dt_main_window)
  dt_poll 30 grep -q "^xdg-open " "$DT_HOME/stubs.log" || dt_fail "the default browser was not started"
  dt_poll 20 eval 'dt_height_settled "$win" "$(dt_geometry "$win" | cut -d" " -f4)"' || dt_fail "the view did not settle"
  h=$(dt_geometry "$win" | cut -d' ' -f4)
  shot browser-wait "$win"
  # The bar sits just above Cancel (48 px above the window's foot).
  bar_y=$((h - 48 - 42))
  # The bar comes after some seconds: in its place, or with a window that grows.
  dt_poll 30 eval '! dt_height_is "$win" "$h" || [ "$(pixel_of "$win" 20 "$bar_y")" = "#FFFF00" ]' ||
    { shot no-bar "$win"; dt_fail "no \"Still working...\" above Cancel at y $bar_y (window $(dt_geometry "$win"))"; }
  shot still-working "$win"
  dt_height_is "$win" "$h" ||
    dt_fail "the window grew from $h to $(dt_geometry "$win" | cut -d' ' -f4) px when \"Still working...\" came"
  dt_focus "$win"
  dt_click_in "$win" $((DT_W / 2)) $((h - 48))
  dt_poll 10 dt_in_log "$(dt_gui_log)" "SEND_TO_VqA: <request><uid>[0-9]+</uid><type>cancel</type><reason>portal-credential</reason>" ||
    dt_fail "a click where Cancel was sent no cancel request"
}

# While a certificate import waits for the agent's answer the view says so
# and offers Cancel, which ends the step: the agent discovers again.
case_cert_import_cancel() {
  local cert=$DT_HOME/user-cert.p12
  # The agent imports only a readable file.
  printf 'stand-in certificate\n' >"$cert"
  chown "$QOR_TEST_UID:$QOR_TEST_GID" "$cert"
  printf '%s\n' 'wait-connect 60000' 'wait-request portal 120000' 'wait-request portal 120000' \
    "send <response><type>client-cert-select</type><client-cert-list><available-client-cert>$cert</available-client-cert></client-cert-list></response>" \
    'wait-request import-certificate 120000' >"$DT_WORK/script.txt"
  start_scripted
  local dlg win portals
  connect_to_portal
  dlg=$(dt_window '^Cert Passcode$' 30) || dt_fail "the certificate passcode prompt did not show"
  shot cert-passcode "$dlg"
  dt_focus "$dlg"
  dt_type "cert-pass-1"
  dt_key Return
  dt_wait_requests import-certificate 1 30
  portals=$(dt_requests portal)
  win=$(dt_open_main_window)
  dt_wait_height "$win" 355
  shot import-waiting "$win" "${DT_W}x355"
  # Cancel and the menu are the view's Tab stops; the activated window gives
  # Cancel the focus, and Tab goes round to it again.
  dt_focus "$win"
  dt_key Tab Tab Return
  dt_poll 20 eval '[ "$(dt_requests portal)" -gt "$portals" ]' ||
    { shot after-cancel "$win"; dt_fail "Cancel in the import wait did not end the step (no new discovery)"; }
  win=$(dt_open_main_window)
  shot after-cancel "$win"
}

# Two X screens of different sizes (1280 x 800 and 1920 x 1080): with the tray
# icon's window on the second, a window the placement helper puts at the
# home screen's right edge opens on the second screen, inside its area
# (test_placement's two-screen case, on this display).
case_two_screens() {
  DT_SECOND_SCREEN=1920x1080
  dt_start_x
  # Under the sanitizers the xcb platform's D-Bus link leaves allocations
  # behind at exit that no library name suppresses; this suite's offscreen run
  # checks the placement code for leaks.
  dt_x env QT_QPA_PLATFORM=xcb HOME="$DT_HOME" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$DT_OUT/tests/gui/test_placement" windowsOpenOnTheTrayScreen >"$DT_WORK/placement.out" 2>&1 ||
    dt_fail "placement on the second screen: $(grep -E 'FAIL|Actual|Expected|Loc|ERROR' "$DT_WORK/placement.out" | head -n 6)"
  grep -q "PASS   : TestPlacement::windowsOpenOnTheTrayScreen()" "$DT_WORK/placement.out" ||
    dt_fail "the two-screen case did not run: $(tail -n 5 "$DT_WORK/placement.out")"
}
