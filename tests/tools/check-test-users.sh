#!/usr/bin/env bash
# test-users.sh refuses an empty or odd name and an account it did not make,
# before useradd runs; a missing user reaches useradd with the script's mark
# and a private group of its own.
# useradd is a recording stand-in here, so no account is made.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root" >&2; exit 77; }
script=$(cd "$(dirname "$0")" && pwd -P)/test-users.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\necho "$*" >>"%s/calls"\nexit 1\n' "$work" >"$work/useradd"
chmod 0755 "$work/useradd"
fail=0
# expect STATUS TEXT NAME...: the script's exit status and a line of its error output.
expect() {
  local want=$1 text=$2 rc=0
  shift 2
  : >"$work/calls"
  PATH="$work:$PATH" "$script" "$@" >"$work/out" 2>&1 || rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: test-users.sh $* gave $rc, wanted $want and \"$text\": $(cat "$work/out")" >&2
    fail=1
  fi
}
no_useradd() {
  [ ! -s "$work/calls" ] || { echo "FAIL: useradd ran for $*: $(cat "$work/calls")" >&2; fail=1; }
}
expect 2 "an empty name is not a user name" ""
no_useradd "an empty name"
expect 2 "an empty name is not a user name" qorfine ""
no_useradd "a list with an empty name"
for odd in 'Qor' '-qor' 'qor name' 'qor;x' '9qor'; do
  expect 2 "is not a user name" "$odd"
  no_useradd "'$odd'"
done
for theirs in root nobody; do
  getent passwd "$theirs" >/dev/null || continue
  expect 1 "the account $theirs exists and was not made by this script" "$theirs"
  no_useradd "$theirs"
done
missing=qorabsent$$
if ! getent passwd "$missing" >/dev/null; then
  expect 1 "useradd $missing failed" "$missing"
  grep -qF -- "--comment qor test user" "$work/calls" ||
    { echo "FAIL: useradd was not given the mark: $(cat "$work/calls")" >&2; fail=1; }
  grep -qF -- "--user-group" "$work/calls" ||
    { echo "FAIL: useradd was not asked for a private group: $(cat "$work/calls")" >&2; fail=1; }
fi
# A user made here earlier whose primary group is a shared one ("users") is
# given a private group: getent, groupadd and usermod are stand-ins too.
stale=qorstale$$
cat >"$work/getent" <<EOF
#!/bin/sh
case "\$1 \$2" in
  "passwd $stale") echo "$stale:x:1234:100:qor test user:/home/$stale:/usr/sbin/nologin" ;;
  "group 100") echo "users:x:100:" ;;
  "group $stale") [ -e "$work/grouped" ] && echo "$stale:x:1300:" || exit 2 ;;
  *) exec /usr/bin/getent "\$@" ;;
esac
EOF
printf '#!/bin/sh\necho "groupadd $*" >>"%s/calls"\n: >"%s/grouped"\n' "$work" "$work" >"$work/groupadd"
printf '#!/bin/sh\necho "usermod $*" >>"%s/calls"\n' "$work" >"$work/usermod"
chmod 0755 "$work/getent" "$work/groupadd" "$work/usermod"
expect 0 "gave test user $stale its private group (gid 1300)" "$stale"
grep -qxF "usermod -g 1300 $stale" "$work/calls" ||
  { echo "FAIL: $stale was not moved to its private group: $(cat "$work/calls")" >&2; fail=1; }
[ "$fail" -eq 0 ] && echo PASS
exit "$fail"
