# shellcheck shell=bash
# Desktop cases of what a screen reader hears, sourced by desktop.sh (its
# helpers: enter_portal, sign_in, connected_received, dt_*).

# A listener on the accessibility bus as a screen reader (screen_reader.py),
# its lines in $DT_HOME/heard.txt.
start_listener() {
  local out=$DT_HOME/heard.txt
  : >"$out"
  chown "$QOR_TEST_UID:$QOR_TEST_GID" "$out"
  dt_spawn "$DT_WORK/listener.out" "${DT_A11Y_ENV[@]}" /usr/bin/python3 "$here/screen_reader.py" "$out"
  dt_poll 20 grep -q '^listening' "$DT_WORK/listener.out" ||
    dt_fail "the listener did not start: $(cat "$DT_WORK/listener.out")"
}

# The alerts the listener heard shown, one a line: name=<JSON> data=<JSON>.
heard_alerts() { sed -n 's/^object:state-changed:showing 1 alert //p' "$DT_HOME/heard.txt" 2>/dev/null; }
HEARD=0  # alerts checked so far
# Whether an alert after the first $HEARD says $1.
heard_since() { heard_alerts | tail -n +$((HEARD + 1)) | grep -qF -- "$1"; }
# Waits until an alert says the last of the texts $@, then checks that the
# alerts heard since the last call say $1 .. $N, one each and in order: the
# name the listener read at the event holds the text, and so does the
# event's own text when it carries one. A slow sign-in may say "Still
# working..." between them.
hear() {
  local want=("$@") all got=() line name data i
  dt_poll 30 heard_since "${want[-1]}" || dt_fail "no alert said \"${want[-1]}\"; heard: $(heard_alerts | tail -n +$((HEARD + 1)))"
  mapfile -t all < <(heard_alerts)
  for line in "${all[@]:HEARD}"; do
    [[ $line == *'Still working...'* ]] || got+=("$line")
  done
  HEARD=${#all[@]}
  [ "${#got[@]}" -eq "${#want[@]}" ] ||
    dt_fail "the reader heard ${#got[@]} alerts for ${#want[@]} changes (${want[*]}): $(printf '%s; ' "${got[@]}")"
  for i in "${!want[@]}"; do
    name=${got[i]#name=}
    name=${name% data=*}
    data=${got[i]##* data=}
    [[ $name == *"${want[i]}"* ]] || dt_fail "alert $((i + 1)) said $name, not \"${want[i]}\""
    [ "$data" = null ] || [ "$data" = "$name" ] || dt_fail "alert $((i + 1)) carried $data, its name $name"
  done
  dt_log "heard: ${want[*]}"
}

# A person with a screen reader signs in with a wrong password, then the
# right one, and disconnects: each new status is heard once, as the alert
# shows, by its new text (a listener keeps the names it read; told only
# shown, the announcer would say the status before). The service's connected
# status again, asked for while connected, says nothing: the next alert is
# the disconnect's.
case_screen_reader() {
  local win before
  CONNECTED_H=420  # on demand: a Disconnect button
  printf 'wait-connect 60000\nflow password %s on-demand\n' "$PASSWORD" >"$DT_WORK/script.txt"
  dt_start_x
  dt_start_a11y_bus
  start_listener
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
  dt_start_gui
  hear "Please enter your portal address"
  enter_portal
  hear "Enter login credentials"
  sign_in "Wrong-pw9"
  hear "Connecting..." "Authentication Failed: wrong password"
  win=$(dt_main_window) || dt_fail "the sign-in view went away after a wrong password"
  dt_wait_height "$win" 400
  dt_focus "$win" && dt_type "$PASSWORD" && dt_key Return
  hear "Connecting..." "Connected"
  win=$(wait_connected_view)
  shot connected "$win" "${DT_W}x$CONNECTED_H"
  before=$(connected_received)
  dt_cli show status
  dt_poll 30 eval '[ "$(connected_received)" -gt "$before" ]' || dt_fail "the GUI received no connected status again"
  dt_focus "$win" && dt_key Return
  dt_wait_requests disconnect 1
  hear "Disconnecting..." "Not Connected"
}
