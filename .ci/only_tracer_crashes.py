#!/usr/bin/env python3
"""Says whether every test that failed in a ctest log (run with --output-on-failure, one test
at a time) failed only because LeakSanitizer's own tracer crashed at the program's exit, after
the test's body passed ("Tracer caught signal 11", a fault of the sanitizer runtime:
google/sanitizers#1353). Exit 0 when so (the names are printed), 1 otherwise."""
import re
import sys

result = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\*\*\*\S+.*|\s*Passed.*)$")
boundary = re.compile(r"^\s+Start\s+\d+: |^\d+% tests passed")

failed = {}  # name -> its output lines
current = None
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = result.match(line)
    if m:
        outcome = m.group(2).strip()
        current = m.group(1) if outcome.startswith("***") and not outcome.startswith("***Skipped") else None
        if current:
            failed[current] = []
        continue
    if boundary.match(line):
        current = None
        continue
    if current:
        failed[current].append(line)


def tracer_crash_only(lines):
    text = "".join(lines)
    return "Tracer caught signal" in text and "[  PASSED  ]" in text and "[  FAILED  ]" not in text


if failed and all(tracer_crash_only(lines) for lines in failed.values()):
    print("\n".join(failed))
    sys.exit(0)
sys.exit(1)
