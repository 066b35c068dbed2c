#!/usr/bin/env bash
# Feeds mutated media to `pelko-converter-cli probe --json` and `pelko-converter-cli
# thumbnail FILE OUT.png`, each run killed after a time limit and measured (wall and CPU
# time, peak resident memory), and reports the crashes (a signal other than the limit's
# kill), the hangs (the limit reached), the runs that ended but took longer than the slow
# mark (20 s is the budget of a picture) or more memory than a bound, and the slowest runs.
# The sources are the real-media corpus of bench/corpus.sh (gathered first when missing),
# the crafted files of tests/fixtures/media and a few clips made here; eight mutants in ten
# are zzuf's bit flips, the rest header fields set to extreme values, or the file cut short
# or a stretch of it removed or repeated (bench/fuzz.py). The files of the failed runs are
# kept, with each run's standard error, for triage. A mutant is the same for the same
# number (seed + its place) and sources, so `--seed N --count 1` makes mutant N again.
#
#   bench/fuzz.sh                     3000 mutants, seed 1, ratio 0.004, all cores
#   bench/fuzz.sh --count 300 --seed 7 --ratio 0.001:0.01 --jobs 2 --limit 30 --slow 10 \
#       --bound 500                   seconds for --limit and --slow, MiB for --bound
#   bench/fuzz.sh --out DIR           runs.tsv and kept/ there (default: a new folder in
#                                     $TMPDIR), never inside the repository
#   PELKO_CLI=path bench/fuzz.sh      another build of the program
#   PELKO_CORPUS=DIR bench/fuzz.sh    another corpus folder, as for bench/corpus.sh
#
# --ratio is zzuf's: the share of bits flipped, or a range each mutant picks from.
# Exit status: 0 when no run crashed or hung, 1 otherwise, 2 for a wrong use.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=3000 seed=1 ratio=0.004 jobs=$(nproc) limit=30 slow=10 bound=500 out=
while (($#)); do
    case $1 in
    --count | --seed | --ratio | --jobs | --limit | --slow | --bound | --out)
        [[ $# -ge 2 ]] || { echo "fuzz.sh: $1 needs a value" >&2; exit 2; }
        declare "${1#--}=$2"
        shift 2
        ;;
    *)
        sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
        exit 2
        ;;
    esac
done

# zzuf is Debian's; installed as the build's own packages are.
source "$here/../tools/bootstrap.sh"
# shellcheck disable=SC2034 # read by pelko_install_packages
PELKO_PACKAGES=(zzuf)
pelko_install_packages
source "$here/common.sh"
bench_setup fuzz.sh ffmpeg python3 zzuf xargs

if [[ -z $out ]]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/pelko-fuzz.XXXXXX")
fi
out=$(realpath -m "$out")
if [[ $out/ == "$(realpath "$root")/"* ]]; then
    echo "fuzz.sh: $out is inside the repository" >&2
    exit 2
fi
mkdir -p "$out/kept"
: >"$out/runs.tsv"

corpus=${PELKO_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/pelko-corpus}
if [[ ! -d $corpus/media ]]; then
    PELKO_CORPUS=$corpus "$here/corpus.sh" --fetch-only >&2 ||
        echo "fuzz.sh: no corpus; mutating the fixtures and the clips made here" >&2
fi

# A clip of each container and codec the corpus lacks, a second long.
clips=$work/clips
mkdir -p "$clips"
ff=(ffmpeg -nostdin -y -v error)
video=(-f lavfi -i testsrc2=size=160x120:rate=10:duration=1)
audio=(-f lavfi -i sine=duration=1)
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v libx264 -c:a aac "$clips/h264-aac.mp4"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v libx264 -c:a aac -f mov "$clips/h264-aac.mov"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v libx265 -x265-params log-level=error -c:a libopus \
    "$clips/hevc-opus.mkv"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v libvpx-vp9 -deadline realtime -c:a libopus \
    "$clips/vp9-opus.webm"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v mpeg2video -c:a mp2 "$clips/mpeg2-mp2.ts"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v mjpeg -c:a pcm_s16le "$clips/mjpeg-pcm.avi"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v flv1 -c:a libmp3lame "$clips/flv1-mp3.flv"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v libtheora -c:a libvorbis "$clips/theora.ogv"
"${ff[@]}" "${audio[@]}" -f lavfi -i testsrc2=size=64x64:rate=1:duration=1 -map 0:a -map 1:v \
    -frames:v 1 -c:a libmp3lame -c:v png -disposition:v:0 attached_pic "$clips/cover.mp3"
"${ff[@]}" "${audio[@]}" -c:a flac "$clips/sine.flac"

sources=()
while IFS= read -r -d '' file; do
    sources+=("$file")
done < <(find "$corpus/media" "$root/tests/fixtures/media" "$clips" -type f \
    ! -name .complete ! -name '*.sh' -print0 2>/dev/null | sort -z)
echo "fuzz: $count mutants of ${#sources[@]} sources, seed $seed, ratio $ratio," \
    "$jobs at once, $limit s a run, slow past $slow s, bound $bound MiB; runs in $out/runs.tsv"

mutants=$work/mutants
mkdir -p "$mutants"
picked=()
for ((i = 0; i < count; i++)); do
    number=$((seed + i))
    source=${sources[number % ${#sources[@]}]}
    if ((number % 10 < 8)); then
        zzuf -s "$number" -r "$ratio" <"$source" >"$mutants/$(printf %06d "$number")-${source##*/}"
    else
        picked+=("$number" "$source")
    fi
done
if ((${#picked[@]})); then
    python3 "$here/fuzz.py" mutate "$mutants" "${picked[@]}"
fi

started=$(now)
find "$mutants" -type f -print0 |
    xargs -0 -P "$jobs" -n 4 python3 "$here/fuzz.py" run "$cli" "$limit" "$slow" \
        $((bound * 1024)) "$out/kept" >>"$out/runs.tsv"
echo "fuzz: the runs took $((($(now) - started) / 1000000000)) s"
rmdir "$out/kept" 2>/dev/null || echo "fuzz: the failed runs' files are in $out/kept"
python3 "$here/fuzz.py" report "$out/runs.tsv" "$slow" $((bound * 1024))
