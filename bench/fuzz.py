#!/usr/bin/env python3
"""The parts of bench/fuzz.sh that are easier in Python than in the shell.

  fuzz.py mutate OUT NUMBER SOURCE [NUMBER SOURCE]...
                                      a field or structure mutant of each SOURCE, drawn from
                                      its NUMBER, written as OUT/NUMBER-NAME
  fuzz.py run CLI LIMIT SLOW BOUND KEPT FILE...
                                      runs `probe --json` and `thumbnail` on each FILE, each
                                      killed after LIMIT seconds; one line per run
  fuzz.py report RUNS SLOW BOUND      sums up the lines of the runs; exit 1 on a crash or hang

A run's line: command, status (ok, failed, crash, hang), exit code or signal name, seconds,
CPU seconds, peak resident KiB, file; tab-separated. A crash, a hang, a run over SLOW
seconds or over BOUND KiB keeps its file in KEPT with the run's standard error beside it.
"""

import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

# Values that headers are least ready for: sizes, counts and offsets of nothing, of one,
# of everything, and just past what a signed field holds.
EXTREMES = [0, 1, 0x7F, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]


def field_mutant(data, chance):
    """Sets a few 16- or 32-bit fields, near the start or the end where the headers and
    indexes are, to an extreme value in either byte order."""
    data = bytearray(data)
    for _ in range(chance.randint(1, 4)):
        width = chance.choice([2, 4])
        if len(data) < width:
            break
        head = min(len(data), 65536) - width
        tail = max(0, len(data) - 4096)
        at = chance.randint(0, head) if chance.random() < 0.7 else chance.randint(tail, len(data) - width)
        value = chance.choice(EXTREMES) & (0xFFFF if width == 2 else 0xFFFFFFFF)
        order = chance.choice("<>")
        struct.pack_into(order + ("H" if width == 2 else "I"), data, at, value)
    return bytes(data)


def structure_mutant(data, chance):
    """Cuts the file short, or removes or repeats a stretch of it."""
    if len(data) < 2:
        return data
    kind = chance.choice(["cut", "remove", "repeat"])
    at = chance.randrange(len(data))
    if kind == "cut":
        return data[:at]
    length = chance.randint(1, min(4096, len(data) - at))
    if kind == "remove":
        return data[:at] + data[at + length:]
    return data[:at + length] + data[at:at + length] * chance.randint(1, 16) + data[at + length:]


def mutate(out, pairs):
    for number, source in zip(map(int, pairs[0::2]), pairs[1::2]):
        chance = random.Random(number)
        with open(source, "rb") as file:
            data = file.read()
        make = field_mutant if number % 2 == 0 else structure_mutant
        with open(os.path.join(out, f"{number:06d}-{os.path.basename(source)}"), "wb") as file:
            file.write(make(data, chance))


def run_one(arguments, limit):
    """Runs to its end or to the limit; wait4 gives the peak memory even of a killed run."""
    errors = tempfile.TemporaryFile()
    started = time.monotonic()
    child = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=errors)
    killed = False
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - started > limit:
            os.kill(child.pid, signal.SIGKILL)
            pid, status, usage = os.wait4(child.pid, 0)
            killed = True
            break
        time.sleep(0.02)
    child.returncode = 0  # reaped here, not by Popen
    seconds = time.monotonic() - started
    if killed:
        state, code = "hang", "SIGKILL"
    elif os.WIFSIGNALED(status):
        state, code = "crash", signal.Signals(os.WTERMSIG(status)).name
    else:
        code = os.WEXITSTATUS(status)
        state = "ok" if code == 0 else "failed"
    errors.seek(0, os.SEEK_END)
    errors.seek(max(0, errors.tell() - 4096))
    tail = errors.read()
    errors.close()
    return state, code, seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, tail


def run(cli, limit, slow, bound, kept, files):
    with tempfile.TemporaryDirectory(prefix="pelko-fuzz-run.") as scratch:
        picture = os.path.join(scratch, "out.png")
        for path in files:
            for command, arguments in (("probe", [cli, "probe", "--json", path]),
                                       ("thumbnail", [cli, "thumbnail", path, picture])):
                state, code, seconds, cpu, rss, tail = run_one(arguments, limit)
                line = f"{command}\t{state}\t{code}\t{seconds:.2f}\t{cpu:.2f}\t{rss}\t{path}\n"
                os.write(1, line.encode())
                if state in ("crash", "hang") or seconds > slow or rss > bound:
                    name = os.path.basename(path)
                    if not os.path.exists(os.path.join(kept, name)):
                        shutil.copyfile(path, os.path.join(kept, name))
                    with open(os.path.join(kept, f"{name}.{command}.stderr"), "wb") as file:
                        file.write(tail)
                if os.path.exists(picture):
                    os.unlink(picture)


def report(runs, slow, bound):
    rows = []
    with open(runs) as file:
        for line in file:
            command, state, code, seconds, cpu, rss, path = line.rstrip("\n").split("\t")
            rows.append((command, state, code, float(seconds), float(cpu), int(rss), path))
    counts = {state: sum(1 for row in rows if row[1] == state)
              for state in ("ok", "failed", "crash", "hang")}
    slower = sorted((row for row in rows if row[3] > slow and row[1] != "hang"),
                    key=lambda row: -row[3])
    heavy = [row for row in rows if row[5] > bound]
    print(f"fuzz: {len(rows)} runs: {counts['ok']} ok, {counts['failed']} failed cleanly, "
          f"{counts['crash']} crashed, {counts['hang']} hung, {len(slower)} over {slow:g} s "
          f"but ended, {len(heavy)} over {bound // 1024} MiB")
    for command in ("probe", "thumbnail"):
        mine = [row for row in rows if row[0] == command]
        if mine:
            times = sorted(row[3] for row in mine)
            print(f"  {command}: median {times[len(times) // 2]:.2f} s, "
                  f"99th percentile {times[int(len(times) * 0.99)]:.2f} s, "
                  f"most {max(row[5] for row in mine) // 1024} MiB")
    for title, chosen in (("crashed", [r for r in rows if r[1] == "crash"]),
                          ("hung", [r for r in rows if r[1] == "hang"]),
                          (f"over {slow:g} s", slower),
                          (f"over {bound // 1024} MiB", heavy),
                          ("slowest", sorted(rows, key=lambda r: -r[3])[:8])):
        if not chosen:
            continue
        print(f"{title}:")
        for command, state, code, seconds, cpu, rss, path in chosen[:20]:
            print(f"  {seconds:7.2f} s {cpu:7.2f} s CPU {rss // 1024:6d} MiB  {command:9s} "
                  f"{state} {code}  {os.path.basename(path)}")
        if len(chosen) > 20:
            print(f"  ... and {len(chosen) - 20} more")
    return 1 if counts["crash"] or counts["hang"] else 0


def main(argv):
    if argv[1] == "mutate":
        mutate(argv[2], argv[3:])
        return 0
    if argv[1] == "run":
        run(argv[2], float(argv[3]), float(argv[4]), int(argv[5]), argv[6], argv[7:])
        return 0
    return report(argv[2], float(argv[3]), int(argv[4]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
