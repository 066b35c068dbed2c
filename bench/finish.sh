#!/usr/bin/env bash
# Batches of 1,000 and 10,000 jobs in one folder, each finishing where its planned output
# already stands (job lines run a second time), so each passes over that name to the next
# free one, which must be no source and no other job's output; ffmpeg is a script that
# writes one byte. Prints the wall-clock time and the main thread's CPU time per finished
# job for each, and their ratios (10,000 / 1,000), the smaller batch being the baseline:
# work per finished job that grows with the batch shows as a ratio above 1.
# Targets: both ratios at most 1.5.
#
#   bench/finish.sh      builds pelko-finish-bench in $PELKO_BUILD (or build/)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v python3 >/dev/null || { echo "finish.sh: python3 not found" >&2; exit 2; }
bench_driver finish.sh pelko-finish-bench
bench_work finish.sh
"$driver" "$work" 1000 10000 >"$work/times"
python3 - "$work/times" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
times = {int(count): (float(wall), float(cpu)) for count, wall, cpu in rows}
for count, (wall, cpu) in sorted(times.items()):
    print(f"{count} jobs: {wall * 1e3:.2f} ms per job, main thread {cpu * 1e3:.2f} ms per job")
(small, (small_wall, small_cpu)), (large, (large_wall, large_cpu)) = sorted(times.items())
print(f"ratio {large} / {small} jobs: wall {large_wall / small_wall:.2f}, "
      f"main thread {large_cpu / small_cpu:.2f}")
PY
