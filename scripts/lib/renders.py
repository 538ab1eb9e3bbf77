"""The capture timed as whole processes (osb-advert --render), for scripts/bench-capture and
scripts/bench: one render, and every case on every placement with the builds in turn."""

import os
import shutil

import measure


def run_once(binary, seconds, opl, folder, who):
    """One render without keys into a fresh folder, removed after: (wall seconds, CPU seconds).
    Exits on a failed render."""
    out = os.path.join(folder, "render")
    shutil.rmtree(out, ignore_errors=True)
    r = measure.run([binary, "--render", out, "--seconds", str(seconds), "--opl", opl], who=who)
    shutil.rmtree(out, ignore_errors=True)
    return r.wall, r.cpu


def cases(binaries, seconds, opls, runs, folder, who):
    """Every case on every placement (measure.placements), the binaries run by run in turn
    (A B A B ...) after one warm-up each: yields (label, seconds, opl, {name: [(wall, cpu)]})."""
    everywhere = os.sched_getaffinity(0)
    for label, cpus in measure.placements():
        os.sched_setaffinity(0, cpus)  # the renders inherit it, as under taskset
        try:
            for s in seconds:
                for opl in opls:
                    timed = {n: [] for n, _ in binaries}
                    for i in range(runs + 1):
                        for n, b in binaries:
                            t = run_once(b, s, opl, folder, who)
                            if i > 0:
                                timed[n].append(t)
                    yield label, s, opl, timed
        finally:
            os.sched_setaffinity(0, everywhere)
