# shellcheck shell=bash
# Desktop cases of the program's start, sourced by desktop.sh (its helpers
# and settings apply).

# "x y w h" of window $1 (hex, as xev prints it) when it was first mapped,
# from the root window's event log $2 (xev -root -event substructure): the
# size and place of its last create or configure event before that map.
first_map_geometry() {
  awk -v win="$1" '
    /^[A-Za-z]+ event,/ { kind = $1; next }
    /^$/ { kind = ""; next }
    kind != "" && index($0, " window " win ",") {
      if (kind == "MapNotify") { if (geometry != "") print geometry; found = 1; exit }
      line = $0
      if (!match(line, /\(-?[0-9]+,-?[0-9]+\), width [0-9]+, height [0-9]+/)) next
      line = substr(line, RSTART, RLENGTH)
      gsub(/[(),]|width|height/, " ", line)
      split(line, f, " ")
      geometry = f[1] " " f[2] " " f[3] " " f[4]
    }
    END { exit !found }' "$2"
}

# The root window's event log in $1 (xev -root -event substructure): every
# top-level window's create, configure and map from now on. It is live once
# it shows a property set after it started.
start_root_log() {
  dt_spawn "$1" stdbuf -oL xev -root -event substructure -event property
  dt_poll 10 eval "dt_x xprop -root -f _QOR_XEV_READY 8s -set _QOR_XEV_READY 1 && grep -q '(_QOR_XEV_READY)' '$1'" ||
    dt_fail "the root window's event log did not start"
}

# Window $1 (decimal) was first mapped, as the root window's event log $2
# tells, at the place and size it has now.
first_map_is_settled() {
  local hex first settled
  hex=$(printf '0x%x' "$1")
  first=$(first_map_geometry "$hex" "$2") || dt_fail "no map of window $hex in the event log"
  settled=$(dt_geometry "$1")
  dt_log "window $hex first mapped at $first, settled at $settled"
  [ "$first" = "$settled" ] || dt_fail "the window was first mapped at $first (x y w h), not at its view's $settled"
}

# Grabs window $1 from now on until a picture is not one colour (an unpainted
# window shows the server's black): prints the count of blank pictures before
# it and that picture's size ("N WxH"). Fails after $2 s.
first_painted_grab() {
  local end=$((SECONDS + $2 * DT_SLOW)) blank=0 w h sd
  while :; do
    if read -r w h sd < <(dt_x import -window "$1" png:- 2>/dev/null |
      identify -format '%w %h %[fx:standard_deviation]\n' - 2>/dev/null) && [ -n "${sd:-}" ]; then
      awk -v s="$sd" 'BEGIN { exit !(s > 0) }' && { echo "$blank ${w}x$h"; return 0; }
      blank=$((blank + 1))
    fi
    [ "$SECONDS" -lt "$end" ] || dt_fail "window $1 showed no painted picture within $2 s ($blank blank grabs)"
  done
}

# "QorVqUI x from-cli" (as the command-line tool starts it) with no last-used
# portal: the window is first mapped at the size and place of its first view,
# portal entry, and that view is drawn, not an empty frame first. Then, the
# agent signed in at its start (a saved credential), the same start with the
# connected status as the agent's last state: its answer draws the connecting
# view, then at once the connected one; the window maps once, with the
# connected view, and its first picture is that view painted.
case_cli_start() {
  printf 'wait-connect 60000\nflow\n' >"$DT_WORK/script.txt"
  dt_start_x
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
  start_root_log "$DT_WORK/xev.log"
  dt_start_gui x from-cli
  local win settled
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30
  shot portal-entry "$win" "${DT_W}x430"
  first_map_is_settled "$win" "$DT_WORK/xev.log"
  settled=$(dt_geometry "$win")
  # Portal entry at the right edge: x is the screen's width less 450.
  [ "$(cut -d' ' -f1 <<<"$settled")" = $((DT_SCREEN_W - 450)) ] || dt_fail "portal entry is not at x $((DT_SCREEN_W - 450)): $settled"

  cli_start_connected
}

cli_start_connected() {
  local win painted size
  dt_stop "$DT_GUI"
  dt_stop "$DT_AGENT"
  dt_stop "$DT_SERVICE"
  connected_status >"$DT_WORK/connected.xml"
  sed -i 's|<on-demand>yes</on-demand>|<on-demand>no</on-demand>|' "$DT_WORK/connected.xml"
  # The agent signs in at its start; the connected status sent last is the
  # last state it gives the GUI (no notice: one no GUI was sent would follow it).
  printf '%s\n' 'wait-connect 60000' 'fips-notice' "signin $USER_NAME no-notice" 'send connected.xml' \
    'wait-request disconnect 600000' >"$DT_WORK/script.txt"
  dt_seed_credential "$PORTAL" "$USER_NAME" "$PASSWORD"
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the restarted agent did not start"
  dt_wait_status 3 60
  dt_wait_log "$DT_WORK/service.log" "step 5: wait-request" 60
  start_root_log "$DT_WORK/xev-connected.log"
  dt_start_gui x from-cli
  win=$(dt_wait_main_window 60)
  painted=$(first_painted_grab "$win" 30)
  dt_log "connected start: $(cut -d' ' -f1 <<<"$painted") blank grabs of window $win before its first painted picture"
  dt_wait_log "$(dt_gui_log)" "Vq Initial Handshake State: 5/5" 30
  dt_poll 20 eval 'dt_height_settled "$win" "$(dt_geometry "$win" | cut -d" " -f4)"' ||
    dt_fail "window $win did not keep one size after the handshake: $(dt_geometry "$win")"
  size=$(dt_geometry "$win" | awk '{ print $3 "x" $4 }')
  shot connected-from-cli "$win" "$size"
  # The view is the connected one: the last state the GUI got said so.
  dt_wait_log "$(dt_gui_log)" "RECV_FROM_VqA: <response><type>status</type>.*<state>Connected</state>" 30
  first_map_is_settled "$win" "$DT_WORK/xev-connected.log"
  [ "$(cut -d' ' -f2 <<<"$painted")" = "$size" ] ||
    dt_fail "the first painted picture was $(cut -d' ' -f2 <<<"$painted"), not the connected view's $size"
}
