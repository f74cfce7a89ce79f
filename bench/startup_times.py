#!/usr/bin/env python3
"""Start-up of `PROGRAM instruments` for each program given, run in turn so
that all of them see the same load:

  startup_times.py RUNS PROGRAM...

prints one line per program, in milliseconds over RUNS runs:

  cpu-min cpu-q1 cpu-median wall-min wall-q1 wall-median PROGRAM

CPU time is user + system of the process; q1 is the first quartile and the
median the upper one of an even count. The programs are started with
posix_spawn, so no copy of the measuring process is charged to them.
"""
import os
import sys
import time


def main(argv):
    try:
        runs = int(argv[1])
    except (IndexError, ValueError):
        runs = 0
    programs = argv[2:]
    if runs < 1 or not programs:
        print("usage: startup_times.py RUNS PROGRAM... (RUNS a whole number of at least 1)", file=sys.stderr)
        return 2
    null = os.open(os.devnull, os.O_WRONLY)
    times = {p: ([], []) for p in programs}
    for _ in range(runs):
        for p in programs:
            start = time.monotonic()
            try:
                pid = os.posix_spawn(p, [p, "instruments"], os.environ,
                                     file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
            except OSError as e:
                print("startup_times: cannot start %s: %s" % (p, e.strerror), file=sys.stderr)
                return 1
            _, status, usage = os.wait4(pid, 0)
            if status != 0:
                print("startup_times: %s instruments failed (wait status %d)" % (p, status), file=sys.stderr)
                return 1
            times[p][0].append((usage.ru_utime + usage.ru_stime) * 1e3)
            times[p][1].append((time.monotonic() - start) * 1e3)
    for p in programs:
        cpu, wall = sorted(times[p][0]), sorted(times[p][1])
        print("%.6f %.6f %.6f %.6f %.6f %.6f %s"
              % (cpu[0], cpu[runs // 4], cpu[runs // 2], wall[0], wall[runs // 4], wall[runs // 2], p))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
