#!/bin/sh
# Stand-in of the support script that the Troubleshooting tab's Collect Logs
# runs (as "/bin/sh vq_support.sh" in its folder): it writes the progress
# markers the tab reads to standard output, packs the agent's and the desktop
# program's logs of $HOME/.Corvane into $HOME/.Corvane/CorvaneLogs.tgz and
# ends with 0; it ends with 1, saying why on standard error, when no log is
# there or the archive cannot be written. It collects nothing of the machine.
set -u
logs=$HOME/.Corvane
archive=$logs/CorvaneLogs.tgz

echo "Start collecting..."
echo "Collecting network info..."
echo "Collecting machine info..."
echo "Copying files... "
found=""
for name in QorVqA.log QorVqUI.log; do
  [ -f "$logs/$name" ] && found="$found $name"
done
if [ -z "$found" ]; then
  echo "vq_support.sh: no log in $logs" >&2
  exit 1
fi
echo "Generating final result file..."
tmp=$(mktemp "$logs/.CorvaneLogs.XXXXXX") || exit 1
# shellcheck disable=SC2086  # the names are ours, without blanks
if ! tar -czf "$tmp" -C "$logs" $found; then
  rm -f "$tmp"
  echo "vq_support.sh: could not write $archive" >&2
  exit 1
fi
chmod 0600 "$tmp"
mv -f "$tmp" "$archive" || { rm -f "$tmp"; exit 1; }
echo "Collection Complete"
exit 0
