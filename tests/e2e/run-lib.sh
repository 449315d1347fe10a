# shellcheck shell=bash
# Sourced by the tests of scripts/run (tests/e2e/run-*.sh): fail reports,
# shows the end of every log in $tmp and of what fail_more prints, and exits 1.
fail_more() { :; }
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/*.log; do echo "---- $f" >&2; tail -n 15 "$f" >&2; done
  fail_more >&2
  exit 1
}
