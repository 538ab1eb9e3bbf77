#!/usr/bin/python3
"""The page's weight: what a browser transfers with gzip stays within its budget, and dist/ holds
the page and nothing else: its one file, index.html, with everything it runs inside it (so that
it runs where nothing can be fetched), nothing of the tests.

  page_weight.py DIST"""
import gzip
import sys
from pathlib import Path

BUDGET = 600 * 1024
EXPECTED = {"index.html"}

dist = Path(sys.argv[1])
files = {p.name for p in dist.iterdir()}
if files != EXPECTED:
    print(f"FAIL: dist/ holds {sorted(files)}, not {sorted(EXPECTED)}")
    sys.exit(1)
sizes = {name: len(gzip.compress((dist / name).read_bytes(), compresslevel=9)) for name in sorted(files)}
total = sum(sizes.values())
print("page weight with gzip: " + ", ".join(f"{n} {s / 1024:.1f} KB" for n, s in sizes.items()) +
      f"; {total / 1024:.1f} KB of {BUDGET // 1024} KB")
if total > BUDGET:
    print("FAIL: over the budget")
    sys.exit(1)
