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

# "QorVqUI x from-cli" (as the command-line tool starts it) with no last-used
# portal: the window is first mapped at the size and place of its first view,
# portal entry, and that view is drawn, not an empty frame first.
case_cli_start() {
  printf 'wait-connect 60000\nflow\n' >"$DT_WORK/script.txt"
  dt_start_x
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
  # Every top-level window's create, configure and map, from before the start.
  # Every top-level window's create, configure and map, from before the
  # start: the log is live once it shows a property set after it started.
  dt_spawn "$DT_WORK/xev.log" stdbuf -oL xev -root -event substructure -event property
  dt_poll 10 eval 'dt_x xprop -root -f _QOR_XEV_READY 8s -set _QOR_XEV_READY 1 && grep -q "(_QOR_XEV_READY)" "$DT_WORK/xev.log"' ||
    dt_fail "the root window's event log did not start"
  dt_start_gui x from-cli
  local win hex first settled
  win=$(dt_wait_main_window 60)
  dt_wait_height "$win" 430 30
  shot portal-entry "$win" "${DT_W}x430"
  hex=$(printf '0x%x' "$win")
  first=$(first_map_geometry "$hex" "$DT_WORK/xev.log") || dt_fail "no map of window $hex in the event log"
  settled=$(dt_geometry "$win")
  dt_log "window $hex first mapped at $first, settled at $settled"
  [ "$first" = "$settled" ] || dt_fail "the window was first mapped at $first (x y w h), not at its view's $settled"
  # Portal entry at the right edge: x is the screen's width less 450.
  [ "$(cut -d' ' -f1 <<<"$settled")" = $((DT_SCREEN_W - 450)) ] || dt_fail "portal entry is not at x $((DT_SCREEN_W - 450)): $settled"
}
