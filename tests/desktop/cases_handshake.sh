# shellcheck shell=bash
# The start's handshake against the real agent and the stand-in service
# (sourced by desktop.sh).

# Milliseconds since midnight of the first log line of $1 (stdin: log lines
# "... MM/DD/YYYY HH:MM:SS:mmm ...") holding the text; empty when none.
log_ms() {
  grep -a -- "$1" | head -n 1 | grep -oE '[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}' | head -n 1 |
    awk -F: '{ print ((($1 * 60) + $2) * 60 + $3) * 1000 + $4 }' || true
}

# The service's second-factor notice in $DT_WORK/notice.xml for its script
# $DT_WORK/script.txt; X, the service and the agent started.
start_with_notice() {
  printf '%s\n' '<response><type>mfa-notification</type><mfa-notification-msg>Approve the sign-in on your phone</mfa-notification-msg><mfa-auth-url>https://mfa.example.test/approve</mfa-auth-url></response>' \
    >"$DT_WORK/notice.xml"
  dt_start_x
  dt_start_service "$DT_WORK/script.txt"
  dt_start_agent
  dt_poll 20 dt_agent_ready || dt_fail "the agent did not start"
}

# A second-factor notice the service sends around the program's handshake is
# shown: the program is started a little before each of the service's
# notices, one program at a time, at leads that put the notice before the
# program linked to the agent (the agent keeps it and gives it after the last
# state), in and after the handshake on a quiet or a busy machine. A round
# that a slow one before it made late is only counted.
case_notice_in_handshake() {
  local leads=(1000 1080 1160 1240 1320 1400 1480 1560 1700 2400) i start win sent up
  local in_handshake=0 early=0 late=0 gap=9000 agent_log recv_line done_line
  {
    printf '%s\n' 'wait-connect 60000' 'fips-notice'
    for i in "${!leads[@]}"; do printf '%s\n' "sleep $gap" 'send notice.xml'; done
    printf '%s\n' 'sleep 3600000'
  } >"$DT_WORK/script.txt"
  start_with_notice
  agent_log=$(dt_agent_log)
  # When the first sleep began (looked for every 10 ms): the notices go $gap
  # ms apart from there.
  local t0 tries=6000
  until grep -q "step 3: sleep" "$DT_WORK/service.log"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || dt_fail "the service never began its first sleep"
    sleep 0.01
  done
  t0=$(date +%s%3N)
  for i in "${!leads[@]}"; do
    if [ -n "${DT_GUI:-}" ]; then
      dt_stop "$DT_GUI"
      dt_poll 10 eval '! mfa_window >/dev/null' || dt_fail "the last program's notice stayed open"
    fi
    # Each program's log on its own (the last one has ended).
    [ ! -e "$(dt_gui_log)" ] || mv "$(dt_gui_log)" "$(dt_gui_log).$i"
    start=$((t0 + gap * (i + 1) - leads[i]))
    if [ "$(date +%s%3N)" -ge "$start" ]; then
      dt_log "lead ${leads[$i]} ms: the last round ran past this one's start; not tried"
      late=$((late + 1))
      continue
    fi
    sleep "$(awk -v at="$start" -v now="$(date +%s%3N)" 'BEGIN { printf "%.3f", (at - now) / 1000 }')"
    dt_start_gui
    # The agent relayed notice i+1.
    dt_poll 30 eval '[ "$(grep -ac "response sent to UI/CLI = <response><type>mfa-notification" "$agent_log")" -gt '"$i"' ]' ||
      dt_fail "the agent relayed no notice $((i + 1))"
    sent=$(grep -a "response sent to UI/CLI = <response><type>mfa-notification" "$agent_log" | sed -n "$((i + 1))p" | log_ms .)
    dt_poll 30 grep -q "QorVqA connection successful" "$(dt_gui_log)" ||
      dt_fail "the program for lead ${leads[$i]} ms never linked to the agent"
    up=$(<"$(dt_gui_log)" log_ms "QorVqA connection successful")
    if [ "$sent" -lt "$up" ]; then
      early=$((early + 1))
      dt_log "lead ${leads[$i]} ms: the notice came $((up - sent)) ms before the program linked to the agent"
    fi
    # Shown for this notice: before the next one comes (the log is written
    # late, so the window is looked for until then).
    until win=$(dt_gui_window_sized 400 225); do
      [ "$(date +%s%3N)" -lt $((t0 + gap * (i + 2) - 2000)) ] &&
        [ "$(grep -ac "response sent to UI/CLI = <response><type>mfa-notification" "$agent_log")" -le $((i + 1)) ] ||
        dt_fail "the notice that came $((sent - up)) ms after the program linked (lead ${leads[$i]} ms; before it when negative) was not shown"
      sleep 0.1
    done
    # In the program's own log: the notice read before the handshake's end.
    recv_line=$(<"$(dt_gui_log)" grep -an "RECV_FROM_VqA: .*mfa-notification" | head -n 1 | cut -d: -f1 || true)
    done_line=$(<"$(dt_gui_log)" grep -an "Vq Initial Handshake State: 5/5" | head -n 1 | cut -d: -f1 || true)
    if [ -n "$recv_line" ] && [ -n "$done_line" ] && [ "$recv_line" -lt "$done_line" ]; then
      in_handshake=$((in_handshake + 1))
      dt_log "lead ${leads[$i]} ms: the notice came during the handshake ($((sent - up)) ms after the link; log lines $recv_line, $done_line) and was shown"
    else
      dt_log "lead ${leads[$i]} ms: the notice came after the handshake and was shown"
    fi
    shot "notice-lead-${leads[$i]}" "$win" "400x225"
    cp "$(dt_gui_log)" "$DT_SHOTS/gui-lead-${leads[$i]}.log"
  done
  dt_log "of ${#leads[@]} notices $in_handshake came during the handshake, $early before the program linked (all shown), $late were not tried"
  [ "$late" -lt "${#leads[@]}" ] || dt_fail "no round was tried"
}

# Another user's process that accepted the program's start-up connection and
# let the port go, with a listener of the program's own user on the port by
# the time the program checks, gets no byte: the program asks who holds the
# other end of its connection, not who listens now. The program is held (by
# the test's preload) at its first read of the kernel's TCP table after it
# connected.
case_foreign_peer() {
  local fifo=$DT_WORK/hold.fifo shim=$DT_OUT/tests/libqor_hold_shim.so
  [ -f "$shim" ] || dt_fail "no hold preload at $shim"
  mkfifo -m 0666 "$fifo"
  dt_start_x
  setpriv --reuid=64998 --regid=64998 --clear-groups -- /usr/bin/python3 -c '
import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 4769))
s.listen(4)
print("listening", flush=True)
c, _ = s.accept()
s.close()
print("accepted", flush=True)
got = 0
while True:
    b = c.recv(4096)
    got += len(b)
    print("got %d bytes" % got, flush=True)
    if not b:
        break' >"$DT_WORK/foreign.log" 2>&1 &
  DT_PIDS+=("$!")
  dt_poll 5 grep -q listening "$DT_WORK/foreign.log" || dt_fail "the other user's listener did not start"
  dt_spawn "$DT_WORK/gui.out" env -i HOME="$DT_HOME" PATH="$DT_WORK/bin:/usr/bin:/bin" DISPLAY="$DISPLAY" \
    XAUTHORITY="$XAUTHORITY" XDG_RUNTIME_DIR="$DT_HOME/.runtime" LANG=C.UTF-8 QT_XCB_GL_INTEGRATION=none \
    LD_PRELOAD="$shim" QOR_HOLD_AFTER_CONNECT=4769 QOR_HOLD_OPEN=/proc/net/tcp QOR_HOLD_FIFO="$fifo" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$DT_OUT/QorVqUI"
  DT_GUI=$DT_LAST
  # Read and write, so this open never waits on the program: one that never
  # reaches its hold fails the checks below instead of hanging the case. The
  # held read still waits for the byte written once the own listener is up.
  exec 9<>"$fifo"
  dt_poll 10 grep -q accepted "$DT_WORK/foreign.log" || dt_fail "the other user's process accepted nothing"
  # The program's own user now listens on the port.
  dt_spawn "$DT_WORK/own.log" /usr/bin/python3 -c '
import socket, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 4769))
s.listen(4)
print("listening", flush=True)
time.sleep(600)'
  dt_poll 5 grep -q listening "$DT_WORK/own.log" || dt_fail "the own user's listener did not start"
  printf x >&9
  exec 9>&-
  # The other user's process has seen its connection closed, or bytes.
  dt_poll 30 grep -q "got" "$DT_WORK/foreign.log" || dt_fail "the other user's process saw neither bytes nor a close"
  if grep -q "got [1-9]" "$DT_WORK/foreign.log"; then
    dt_fail "the other user's process was sent $(grep -o 'got [0-9]*' "$DT_WORK/foreign.log" | tail -n 1 | cut -d' ' -f2) bytes"
  fi
}

# A program started twice at login (by autostart, then by a click): the
# second ends the first through the instance check. The notice the agent kept
# was handed to the first; the second, which stays, shows it, and only one
# notice window is open. A first program that lived 3 s after taking it (a
# slow start of the second on a busy machine) showed it itself: then the
# case is only logged.
case_notice_two_starts() {
  local agent_log handed first gone
  printf '%s\n' 'wait-connect 60000' 'fips-notice' 'send notice.xml' 'sleep 3600000' >"$DT_WORK/script.txt"
  start_with_notice
  agent_log=$(dt_agent_log)
  dt_poll 30 grep -q "response sent to UI/CLI = <response><type>mfa-notification" "$agent_log" ||
    dt_fail "the agent relayed no notice"
  dt_start_gui
  first=$DT_GUI
  dt_poll 30 grep -q "a notice sent while no GUI was linked" "$agent_log" ||
    dt_fail "the first program was handed no notice"
  dt_start_gui
  dt_poll 30 dt_gone "$first" || dt_fail "the second program did not end the first"
  dt_poll 30 eval '[ "$(grep -ac "a notice sent while no GUI was linked" "$agent_log")" -ge 2 ] || grep -q "dropping the GUI connection" "$agent_log"' ||
    dt_fail "the agent never saw the first program go"
  handed=$(<"$agent_log" log_ms "a notice sent while no GUI was linked")
  gone=$(<"$agent_log" log_ms "dropping the GUI connection")
  if [ -n "$handed" ] && [ -n "$gone" ] && [ $((gone - handed)) -ge 3000 ]; then
    dt_log "the first program lived $((gone - handed)) ms after taking the notice; not tried"
    return 0
  fi
  dt_log "the first program ended $((gone - handed)) ms after taking the notice"
  dt_poll 30 mfa_window >/dev/null || dt_fail "the program that stays did not show the notice"
  [ "$(grep -ac "a notice sent while no GUI was linked" "$agent_log")" -eq 2 ] ||
    dt_fail "the notice was not handed exactly once to each program"
  shot notice-two-starts "$(mfa_window)" "400x225"
}
