#!/usr/bin/env bash
# The note at the end of each test phase (scripts/tight-cases.py): the cases named are those past a
# third of their limit, and a missing or broken time record leaves the phase alone. Each case is a
# small ctest folder of its own with a time record written as ctest writes it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The limits: three cases with one, one case without.
cat >"$work/CTestTestfile.cmake" <<'END'
add_test([=[Suite.Roomy]=] "true")
set_tests_properties([=[Suite.Roomy]=] PROPERTIES TIMEOUT 60)
add_test([=[Suite.Tight]=] "true")
set_tests_properties([=[Suite.Tight]=] PROPERTIES TIMEOUT 30)
add_test([=[Suite.TimedOut]=] "true")
set_tests_properties([=[Suite.TimedOut]=] PROPERTIES TIMEOUT 120)
add_test(unlimited "true")
END

# junit NAME=SECONDS...: a time record of those cases.
junit() {
  local c
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="0" hostname="" time="0">'
  for c in "$@"; do
    printf '\t<testcase name="%s" classname="%s" time="%s" status="run">\n\t\t<system-out></system-out>\n\t</testcase>\n' \
      "${c%%=*}" "${c%%=*}" "${c#*=}"
  done
  echo '</testsuite>'
}

heading="Cases that used more than a third of their time limit (a note, not a failure):"
# check NAME RECORD EXPECTED: the note on RECORD (a file in the work folder) matches EXPECTED (a
# pattern: the parser's own words vary with its version), and it ends with 0.
check() {
  local name=$1 record=$2 expected=$3 got status
  got=$(python3 "$here/../tight-cases.py" "$work" "$work/$record" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [[ "$got" != $expected ]]; then
    printf 'FAIL %s: ended with %s, printed:\n%s\nexpected:\n%s\n' "$name" "$status" "$got" "$expected"
    failed=$((failed + 1))
  else
    echo "ok   $name"
  fi
}

# A third exactly is not more than a third; a case without a limit is never named; the tightest first.
junit Suite.Roomy=20.0 Suite.Tight=10.4 Suite.TimedOut=120.3 unlimited=900 >"$work/tight.xml"
check "the cases past a third, tightest first" tight.xml "$heading
  Suite.TimedOut: 120.3 s of its 120 s (100%)
  Suite.Tight: 10.4 s of its 30 s (35%)"

junit Suite.Roomy=19.9 Suite.Tight=9.9 Suite.TimedOut=1 unlimited=900 >"$work/roomy.xml"
check "none past a third" roomy.xml "$heading
  no case used more than a third of its limit"

check "no time record" missing.xml "$heading
  no times to compare: *missing.xml*"

echo '<testsuite><testcase name="Suite.Tight" time=' >"$work/cut.xml"
check "a time record cut short" cut.xml "$heading
  no times to compare: *"

echo "$failed failed"
[ "$failed" -eq 0 ]
