#!/usr/bin/env bash
# scripts/cli and scripts/run refuse what another local user could have
# planted or swapped: a run folder (or a parent) that is a link, is another
# user's or is open to writes, a record that is not a regular file of root
# with mode 0644, a record swapped between its check and its read, a uid not
# written in plain decimal, a gid of root or a system group, a pid of another
# user's process, and a build folder or program that another user could
# change. Each case of the table
# gets a fresh run folder holding a good record of a live pid; scripts/cli
# then runs the build folder's fake qor-cli, which prints its uid and gid.
#
#   run-cli-refusals.sh BUILD-FOLDER USER-PREFIX
set -euo pipefail
out=${1:?usage: run-cli-refusals.sh BUILD-FOLDER USER-PREFIX}
prefix=${2:-qor}
top=$(cd "$(dirname "$0")/../.." && pwd -P)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the cases chown to other users: needs root" >&2
  exit 77
fi
unset SUDO_UID QOR_TEST_USER
agent=${prefix}cliagent other=${prefix}cliother
for u in "$agent" "$other"; do
  getent passwd "$u" >/dev/null ||
    { echo "FAIL: test user $u does not exist: the qor_test_users fixture makes it" >&2; exit 1; }
done
auid=$(id -u "$agent") agid=$(id -g "$agent") ouid=$(id -u "$other")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qor-refusals.XXXXXX")
chmod 0755 "$tmp"
theirs_pid=""
trap '[ -z "$theirs_pid" ] || kill "$theirs_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A build folder of root's whose qor-cli says as whom it runs.
build=$tmp/build
mkdir -m 0755 "$build"
printf '#!/bin/sh\necho "ran as $(id -u):$(id -g) $*"\n' >"$build/qor-cli"
chmod 0755 "$build/qor-cli"
start=$(sed 's/.*) //' "/proc/$$/stat" | cut -d' ' -f20)

# Writes a record to $1; the other arguments replace its fields (key=value).
write_record() {
  local file=$1 pid=$$ st=$start ns=no uid=$auid gid=$agid home=$tmp out=$build kv
  shift
  for kv in "$@"; do
    case "$kv" in
      pid=*) pid=${kv#*=} ;; start=*) st=${kv#*=} ;; uid=*) uid=${kv#*=} ;; gid=*) gid=${kv#*=} ;; out=*) out=${kv#*=} ;;
    esac
  done
  printf 'pid=%s\nstart=%s\nns=%s\nuid=%s\ngid=%s\nhome=%s\nout=%s\n' "$pid" "$st" "$ns" "$uid" "$gid" "$home" \
    "$out" >"$file"
  chmod 0644 "$file"
}

# ---- the cases: each sets up $dir (the run folder) and may change RUNDIR ----
good() { :; }
rundir_0777() { chmod 0777 "$dir"; }
rundir_0775() { chmod 0775 "$dir"; }
rundir_others() { chown "$other" "$dir"; }
rundir_link() { ln -s "$dir" "$dir.link"; RUNDIR=$dir.link; }
parent_others() { mkdir -m 0755 "$dir/p"; mv "$dir/sandbox" "$dir/p/"; chown "$other" "$dir"; RUNDIR=$dir/p; }
parent_0777() { mkdir -m 0755 "$dir/p"; mv "$dir/sandbox" "$dir/p/"; chmod 0777 "$dir"; RUNDIR=$dir/p; }
record_folder() { rm "$dir/sandbox"; mkdir "$dir/sandbox"; }
record_link() { mv "$dir/sandbox" "$dir/real"; ln -s real "$dir/sandbox"; }
record_others() { chown "$other" "$dir/sandbox"; }
record_0666() { chmod 0666 "$dir/sandbox"; }
uid_hex() { write_record "$dir/sandbox" uid="$(printf '0x%x' "$auid")"; }
uid_leading_zero() { write_record "$dir/sandbox" uid="0$auid"; }
uid_system() { write_record "$dir/sandbox" uid=999; }
gid_root() { write_record "$dir/sandbox" gid=0; }
gid_system() { write_record "$dir/sandbox" gid=4; }
build_0777() { cp -a "$build" "$dir/build"; chmod 0777 "$dir/build"; write_record "$dir/sandbox" out="$dir/build"; }
build_others() { cp -a "$build" "$dir/build"; chown "$other" "$dir/build"; write_record "$dir/sandbox" out="$dir/build"; }
build_in_theirs() {
  mkdir -m 0755 "$dir/theirs"
  cp -a "$build" "$dir/theirs/build"
  chown "$other" "$dir/theirs"
  write_record "$dir/sandbox" out="$dir/theirs/build"
}
# A live process of another user, named with its start time: its namespaces
# are that user's, not a run's.
pid_others() {
  if [ -z "$theirs_pid" ]; then
    setpriv --reuid="$other" --regid="$(id -g "$other")" --clear-groups -- sleep 300 &
    theirs_pid=$!
    until [ "$(awk '$1 == "Uid:" {print $2}' "/proc/$theirs_pid/status")" = "$ouid" ]; do sleep 0.05; done
  fi
  write_record "$dir/sandbox" pid="$theirs_pid" start="$(sed 's/.*) //' "/proc/$theirs_pid/stat" | cut -d' ' -f20)"
}
program_0775() { cp -a "$build" "$dir/build"; chmod 0775 "$dir/build/qor-cli"; write_record "$dir/sandbox" out="$dir/build"; }
# The record is swapped for another user's (gid 0) right after the first look
# at it: the read must still see what was checked.
swap_after_check() {
  write_record "$dir/evil" uid="$ouid" gid=0
  chown "$other" "$dir/evil"
  mkdir -m 0755 "$dir/bin"
  cat >"$dir/bin/stat" <<EOF
#!/bin/sh
/usr/bin/stat "\$@"
rc=\$?
case " \$* " in
  *" $dir/sandbox "* | *" /proc/self/fd/"*) [ -e "$dir/evil" ] && mv -f "$dir/evil" "$dir/sandbox" ;;
esac
exit \$rc
EOF
  chmod 0755 "$dir/bin/stat"
  CLI_PATH=$dir/bin:$PATH
}

# name | set-up | what scripts/cli prints (stdout on success, stderr on refusal)
cases=(
  "good record|good|ran as $auid:$agid show status"
  "record swapped after its check|swap_after_check|ran as $auid:$agid show status"
  "run folder writable by all|rundir_0777|writable by group or others"
  "run folder writable by its group|rundir_0775|writable by group or others"
  "run folder of another user|rundir_others|owned by uid $ouid"
  "run folder is a link|rundir_link|is a symbolic link"
  "parent of another user|parent_others|owned by uid $ouid"
  "parent writable by all, not sticky|parent_0777|writable by group or others"
  "record is a folder|record_folder|not a regular file"
  "record is a link|record_link|not a regular file"
  "record of another user|record_others|owned by uid $ouid"
  "record writable by all|record_0666|mode 666"
  "uid in hexadecimal|uid_hex|not a plain decimal number"
  "uid with a leading zero|uid_leading_zero|not a plain decimal number"
  "uid of a system user|uid_system|outside 1000..65533"
  "gid 0|gid_root|gid 0 is neither"
  "gid of a system group|gid_system|gid 4 is neither"
  "pid of another user's process|pid_others|runs as uid $ouid, not as the record's owner"
  "build folder writable by all|build_0777|writable by others"
  "build folder of another user|build_others|owned by uid $ouid"
  "build folder in another user's folder|build_in_theirs|owned by uid $ouid"
  "program writable by its group|program_0775|writable by group or others"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name setup expect <<<"$row"
  n=$((n + 1))
  dir=$tmp/case$n RUNDIR=$tmp/case$n CLI_PATH=$PATH before=$failures
  mkdir -m 0755 "$dir"
  write_record "$dir/sandbox"
  "$setup"
  rc=0
  QOR_RUN_DIR=$RUNDIR PATH=$CLI_PATH "$top/scripts/cli" show status >"$tmp/out.txt" 2>"$tmp/err.txt" || rc=$?
  case "$expect" in
    "ran as "*)
      [ "$rc" -eq 0 ] && grep -qxF "$expect" "$tmp/out.txt" ||
        fail "$name: exit $rc, out: $(cat "$tmp/out.txt"), err: $(cat "$tmp/err.txt")" ;;
    *)
      { [ "$rc" -eq 1 ] && grep -q "^refusing" "$tmp/err.txt" && grep -qF -- "$expect" "$tmp/err.txt" &&
        ! grep -q "ran as" "$tmp/out.txt"; } ||
        fail "$name: exit $rc, expected a refusal with \"$expect\"; out: $(cat "$tmp/out.txt"), err: $(cat "$tmp/err.txt")" ;;
  esac
  [ "$failures" -gt "$before" ] || echo "ok: $name"
done

# scripts/run refuses before it starts anything, and writes nothing where it
# was refused. $1 names the case, $2 the text, $3 the folder to stay empty
# (or to hold only what it held), the rest the command's arguments.
run_refuses() {
  local name=$1 expect=$2 keep=$3 before rc=0 failed=$failures
  shift 3
  before=$(ls -A "$keep" 2>/dev/null || echo "<none>")
  QOR_TEST_USER=${prefix}runrefuse timeout 60 "$top/scripts/run" --for 1 --no-gui "$@" \
    >"$tmp/out.txt" 2>"$tmp/err.txt" || rc=$?
  { [ "$rc" -eq 1 ] && grep -q "refusing" "$tmp/err.txt" && grep -qF -- "$expect" "$tmp/err.txt" &&
    [ "$(ls -A "$keep" 2>/dev/null || echo "<none>")" = "$before" ]; } ||
    fail "scripts/run, $name: exit $rc, err: $(cat "$tmp/err.txt"), $keep: $(ls -A "$keep" 2>&1 | tr '\n' ' ')"
  [ "$failures" -gt "$failed" ] || echo "ok: scripts/run, $name"
}
# Made with mkdir -p by another user, open to all.
mkdir -p "$tmp/theirs/run"
chown -R "$other" "$tmp/theirs"
chmod 0777 "$tmp/theirs" "$tmp/theirs/run"
QOR_RUN_DIR=$tmp/theirs/run run_refuses "another user's run folder" "owned by uid $ouid" \
  "$tmp/theirs/run" --out "$out"
QOR_RUN_DIR=$tmp/theirs/new run_refuses "a run folder to make in another user's folder" "owned by uid $ouid" \
  "$tmp/theirs" --out "$out"
mkdir -m 0777 "$tmp/open"
chmod 0777 "$tmp/open"
QOR_RUN_DIR=$tmp/open run_refuses "a run folder writable by all" "writable by group or others" "$tmp/open" \
  --out "$out"
mkdir -m 0755 "$tmp/planted" "$tmp/planted/sandbox"
QOR_RUN_DIR=$tmp/planted run_refuses "a planted sandbox folder" "not a regular file" "$tmp/planted/sandbox" \
  --out "$out"
mkdir -m 0755 "$tmp/fine"
cp -a "$build" "$tmp/openbuild"
chmod 0777 "$tmp/openbuild"
QOR_RUN_DIR=$tmp/fine run_refuses "a build folder writable by all" "writable by others" "$tmp/fine" \
  --out "$tmp/openbuild"

[ "$failures" -eq 0 ] || { echo "FAIL: $failures case(s)" >&2; exit 1; }
echo "PASS"
