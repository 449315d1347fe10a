# shellcheck shell=bash
# Sourced by scripts/run and scripts/cli: the checks that keep another local
# user from steering them through the run folder, the run record or the build
# folder. Trusted owners are root, the caller and, as root under sudo, the user
# who ran sudo (who could do anything as root anyway). Each qor_*_problem
# function prints what is wrong, or nothing.

# True when uid $1 is a trusted owner.
qor_trusted_owner() {
  [ "$1" -eq 0 ] || [ "$1" -eq "$(id -u)" ] ||
    { [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "$1" = "$SUDO_UID" ]; }
}

# True when $1 is a number written in plain decimal (no sign, no leading zero,
# at most 10 digits).
qor_decimal() {
  case "$1" in '' | *[!0-9]* | 0?*) return 1 ;; esac
  [ "${#1}" -le 10 ]
}

# Folder $1 itself: no link, a trusted owner, writable by its owner alone. With
# $2 "parent", a root-owned sticky folder open to all (/tmp) passes too: there
# nobody else can move or replace what root made.
qor_dir_problem() {
  local d=$1 owner mode
  if [ -L "$d" ]; then echo "$d is a symbolic link"; return; fi
  if [ ! -d "$d" ]; then echo "$d is not a folder"; return; fi
  read -r owner mode <<<"$(stat -c '%u %a' -- "$d")"
  if ! qor_trusted_owner "$owner"; then echo "$d is owned by uid $owner"; return; fi
  if [ $((8#$mode & 8#022)) -ne 0 ]; then
    [ "${2:-}" = parent ] && [ "$owner" -eq 0 ] && [ $((8#$mode & 8#1000)) -ne 0 ] && return
    echo "$d is writable by group or others (mode $mode)"
  fi
}

# The run folder $1 and every parent of it up to /; with $2 "parent", $1 is
# checked as a parent too (the nearest existing folder of one to be made).
qor_run_dir_problem() {
  local d=$1 kind=${2:-} problem
  case "$d" in
    /*) ;;
    *) echo "$d is not an absolute path"; return ;;
  esac
  case "/$d/" in
    */./* | */../*) echo "$d holds . or .. components"; return ;;
  esac
  while :; do
    d=${d%"${d##*[!/]}"}  # without trailing slashes
    [ -n "$d" ] || d=/
    problem=$(qor_dir_problem "$d" "$kind")
    [ -z "$problem" ] || { echo "$problem"; return; }
    [ "$d" = / ] && return
    d=$(dirname -- "$d") kind=parent
  done
}

# The build folder $1 and its program $2: trusted owners, not writable by
# others, below parents that pass as a run folder's do.
qor_build_problem() {
  local d=$1 prog=$1/$2 owner mode problem
  case "$d" in /*) ;; *) echo "build folder $d is not an absolute path"; return ;; esac
  [ ! -L "$d" ] || { echo "build folder $d is a symbolic link"; return; }
  [ -d "$d" ] || { echo "build folder $d does not exist"; return; }
  problem=$(qor_run_dir_problem "$(dirname -- "$d")" parent)
  [ -z "$problem" ] || { echo "build folder $d: $problem"; return; }
  read -r owner mode <<<"$(stat -c '%u %a' -- "$d")"
  qor_trusted_owner "$owner" || { echo "build folder $d is owned by uid $owner"; return; }
  [ $((8#$mode & 8#002)) -eq 0 ] || { echo "build folder $d is writable by others (mode $mode)"; return; }
  [ -f "$prog" ] || return 0  # a missing program is reported by the caller
  read -r owner mode <<<"$(stat -L -c '%u %a' -- "$prog")"
  qor_trusted_owner "$owner" || { echo "$prog is owned by uid $owner"; return; }
  [ $((8#$mode & 8#022)) -eq 0 ] || echo "$prog is writable by group or others (mode $mode)"
}
