"""How the benchmarks measure, written once: a command's wall and CPU time, a live process's CPU
time between two samples, the median and spread of a case's runs, and the table they print.

CPU time is user + system time of every thread of a process, in seconds:
  - of a command run to its end (`run`): the kernel's resource usage of the process and the
    children it waited for (wait4), its threads included;
  - of a live process sampled now and again (`process_cpu`): the kernel's CPU clock of the
    process (as clock_getcpuclockid gives it), to the nanosecond, with the threads that have
    ended (an audio thread closed mid-run) still counted; each live thread's own from the
    scheduler (`thread_cpu`, /proc/PID/task/TID/schedstat).

A case's figure is the median of its runs; its spread is (slowest - fastest) / median, the
runs' noise as a share of the figure. Side by side, the ratio of two builds is taken run by run
(`ratios`), so that a loaded moment weighs on both alike.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

class Run:
    """A finished command: its wall and CPU seconds, exit code and captured output."""

    def __init__(self, args, wall, cpu, returncode, out, err):
        self.args, self.wall, self.cpu = args, wall, cpu
        self.returncode, self.out, self.err = returncode, out, err


def run(args, *, check=True, keep_output=False, env=None, cwd=None, who="measure"):
    """Runs `args` to its end and times it; its standard output is kept with `keep_output`,
    its standard error always. With `check`, exits naming the command when it fails."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        proc = subprocess.Popen(args, stdout=out if keep_output else subprocess.DEVNULL,
                                stderr=err, env=env, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text_out = out.read().decode(errors="replace")
        text_err = err.read().decode(errors="replace")
    if check and proc.returncode != 0:
        sys.exit(f"{who}: {' '.join(map(str, args))} exited {proc.returncode}: {text_err.strip()}")
    return Run(args, wall, usage.ru_utime + usage.ru_stime, proc.returncode, text_out, text_err)


def thread_cpu(pid):
    """{tid: (name, CPU seconds, voluntary context switches)} of the live threads of `pid`."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/schedstat") as f:
                ns = int(f.read().split()[0])
            wakes = 0
            with open(f"{base}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        wakes = int(line.split()[1])
        except (OSError, ValueError, IndexError):
            continue  # ended while it was read
        threads[int(tid)] = (name, ns / 1e9, wakes)
    return threads


def process_cpu(pid):
    """CPU seconds of live process `pid` so far, threads that have ended included; None once it
    is gone."""
    # The process's CPU-time clock, as clock_getcpuclockid(pid) makes it: (~pid << 3) | CPUCLOCK_SCHED.
    try:
        return time.clock_gettime(((~int(pid)) << 3) | 2)
    except OSError:
        return None


def median(values):
    return statistics.median(values)


def spread(values):
    """(slowest - fastest) / median, as a percentage; "-" where the median is 0."""
    m = statistics.median(values)
    return f"{100 * (max(values) - min(values)) / m:.0f}%" if m else "-"


def ratios(a, b):
    """a / b run by run, for two builds measured in the same rounds."""
    return [x / y for x, y in zip(a, b) if y]


def summary(values, fmt="{:.2f}"):
    """"median (fastest-slowest)"."""
    return (f"{fmt.format(statistics.median(values))} "
            f"({fmt.format(min(values))}-{fmt.format(max(values))})")


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} processors ({model})"


def load():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


def placements():
    """Where the whole-process benchmarks run: on every processor this process may use (all, or
    what taskset gave it), and on the first two of those: [(label, cpus)]."""
    everywhere = os.sched_getaffinity(0)
    out = [(f"{len(everywhere)} cores", everywhere)]
    if len(everywhere) > 2:
        out.append(("2 cores", set(sorted(everywhere)[:2])))
    return out


class Table:
    """Rows of cells under named columns: the first two left-aligned, the rest right-aligned."""

    def __init__(self, columns, widths):
        self.columns, self.widths = columns, widths
        self.rows = []

    def add(self, *cells):
        self.rows.append([str(c) for c in cells])

    def line(self, cells):
        out = [f"{cells[0]:<{self.widths[0]}}", f"{cells[1]:<{self.widths[1]}}"]
        out += [f"{c:>{w}}" for c, w in zip(cells[2:], self.widths[2:])]
        return " ".join(out).rstrip()

    def print(self, file=sys.stdout):
        print(self.line(self.columns), file=file)
        for row in self.rows:
            print(self.line(row), file=file, flush=True)


def medians(lines, keys):
    """Lines of `keys` words and then figures: a line a key, in the order first seen, with the
    median of each figure column over the key's lines and their count."""
    groups = {}
    for line in lines:
        words = line.split()
        if len(words) > keys:
            groups.setdefault(tuple(words[:keys]), []).append([float(w) for w in words[keys:]])
    for key, rows in groups.items():
        columns = zip(*rows)
        yield key, [median(c) for c in columns], len(rows)


def main(argv):
    """For the shell scripts:
      measure.py sample PID...  a line a live thread of each process, "PID TID NAME CPU-SECONDS
                                WAKES" (its voluntary context switches; a name's spaces made _),
                                then "PID total - CPU-SECONDS WAKES", the whole process's CPU as
                                process_cpu takes it and the live threads' wake-ups; a process
                                that is gone prints nothing
      measure.py medians K      of standard input's lines, K words of key and then figures: a
                                line a key, the figures' medians, then how many lines it had"""
    if len(argv) >= 2 and argv[0] == "sample":
        for pid in argv[1:]:
            total = process_cpu(pid)
            if total is None:
                continue
            threads = thread_cpu(pid)
            for tid, (name, cpu, wakes) in sorted(threads.items()):
                print(f"{pid} {tid} {name.replace(' ', '_') or '-'} {cpu:.9f} {wakes}")
            print(f"{pid} total - {total:.9f} {sum(w for _, _, w in threads.values())}")
    elif len(argv) == 2 and argv[0] == "medians" and argv[1].isdigit():
        for key, figures, count in medians(sys.stdin, int(argv[1])):
            print(" ".join(list(key) + [f"{f:.6g}" for f in figures] + [str(count)]))
    else:
        sys.exit(main.__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
