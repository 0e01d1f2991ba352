#!/usr/bin/python3
"""slowest-tests.py N RESULTS.xml...: prints the N slowest tests of ctest's
JUnit results (--output-junit), each with its build folder's name. Missing
files are skipped: a group that did not run has no results."""
import os
import sys
import xml.etree.ElementTree as ElementTree


def timings(path):
    build = os.path.basename(os.path.dirname(os.path.abspath(path)))
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        yield float(case.get("time", 0)), build, case.get("name", "?"), case.get("status", "")


def main():
    count = int(sys.argv[1])
    rows = []
    for path in sys.argv[2:]:
        if os.path.exists(path):
            rows.extend(timings(path))
    rows.sort(reverse=True)
    for seconds, build, name, status in rows[:count]:
        print("  %8.1f s  %-5s %s%s" % (seconds, build, name, "" if status in ("run", "") else "  (%s)" % status))
    return 0


if __name__ == "__main__":
    sys.exit(main())
