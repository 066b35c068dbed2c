#!/usr/bin/env bash
# Builds a corpus of real media files and converts all of it in every mode, reporting
# each failed job and each output that does not decode cleanly. The files come from
# Debian packages that ship sound themes, game data, documentation and test data
# (`apt-get download` and `dpkg-deb -x`, nothing installed), plus a few sources made
# with ffmpeg for quirks no package here ships: non-square pixels, MPEG-4 Part 2 with
# packed B-frames in AVI, odd sizes, a 5-sample WAV, a picture too small for AV1.
#
#   bench/corpus.sh                   corpus in ~/.cache/pelko-corpus, kept between runs
#   PELKO_CORPUS=DIR bench/corpus.sh  another corpus folder (never inside the repository)
#   PELKO_CLI=path bench/corpus.sh    another build of the program
#   bench/corpus.sh MODE...           only these runs, e.g. audioToAudio/opus videoToVideo/gif
#   bench/corpus.sh --fetch-only      only gather the corpus (bench/fuzz.sh mutates it)
#
# Some failures are expected and counted as such: a picture under 64 pixels for AV1, and
# a file without the track its mode needs.
# Exit status: 0 when nothing else failed, 1 otherwise.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_setup corpus.sh ffmpeg ffprobe apt-get dpkg-deb python3

corpus=${PELKO_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/pelko-corpus}
media=$corpus/media
mkdir -p "$media"

# package|folder inside the package|how many files at most
packages=(
    "sound-theme-freedesktop|usr/share/sounds|40"
    "sound-icons|usr/share/sounds|10"
    "puredata-doc|usr/share/puredata/doc/sound|10"
    "frozen-bubble-data|usr/share/games/frozen-bubble|15"
    "python3-scipy|usr/lib/python3/dist-packages/scipy/io/tests/data|40"
)
extensions='mp4|m4v|mov|avi|mkv|webm|ogv|mpg|mpeg|ogg|oga|opus|wav|aif|aiff|flac|mp3|m4a|wma|wv'

fetch() {
    local package=$1 inside=$2 most=$3 unpacked=$work/unpacked/$1 file name
    [[ -e $media/$package/.complete ]] && return 0
    mkdir -p "$unpacked" "$media/$package"
    if ! (cd "$work" && apt-get download -q "$package" >/dev/null); then
        echo "corpus: could not download $package (run apt-get update?)" >&2
        return 0
    fi
    dpkg-deb -x "$work/${package}_"*.deb "$unpacked"
    find "$unpacked/$inside" -type f -size -20M 2>/dev/null |
        grep -iE "\.($extensions)\$" | sort | head -n "$most" |
        while IFS= read -r file; do
            name=${file#"$unpacked/$inside/"}
            cp "$file" "$media/$package/${name//\//_}"
        done
    touch "$media/$package/.complete"
    echo "corpus: $package: $(find "$media/$package" -type f ! -name .complete | wc -l) files"
}

# A 16-bit WAV with two cue points, as recorders write them.
wav_with_cues() {
    python3 - "$1" <<'PY'
import struct, sys
rate = 8000
data = b"".join(struct.pack("<h", (i * 37) % 2000 - 1000) for i in range(rate * 2))
fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
cue = struct.pack("<I", 2) + b"".join(
    struct.pack("<II4sIII", n + 1, pos, b"data", 0, 0, pos) for n, pos in enumerate([0, rate]))
body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
        struct.pack("<I", len(data)) + data + b"cue " + struct.pack("<I", len(cue)) + cue)
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
}

make_quirks() {
    local made=$media/made
    [[ -e $made/.complete ]] && return 0
    mkdir -p "$made"
    local ff=(ffmpeg -nostdin -y -v error)
    "${ff[@]}" -f lavfi -i testsrc2=size=720x480:rate=25:duration=2,setsar=32/27 \
        -f lavfi -i sine=duration=2 -c:v mpeg2video -c:a mp2 "$made/dvd-16x9.mpg"
    "${ff[@]}" -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=2 \
        -c:v mpeg4 -bf 2 -c:a libmp3lame "$made/packed-b-frames.avi"
    "${ff[@]}" -f lavfi -i testsrc=size=499x479:rate=25:duration=1 -c:v ffv1 "$made/odd-499x479.mkv"
    "${ff[@]}" -f lavfi -i testsrc2=size=48x40:rate=25:duration=1 -c:v libx264 "$made/tiny-48x40.mp4"
    "${ff[@]}" -f lavfi -i sine=sample_rate=44100 -af atrim=end_sample=5 "$made/five-samples.wav"
    "${ff[@]}" -f lavfi -i sine=duration=1 -c:a libvorbis -metadata title=Tagged \
        -metadata artist=Corpus "$made/tagged.ogg"
    "${ff[@]}" -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 \
        -c:v libvpx -deadline realtime -c:a libvorbis "$made/vp8-vorbis.webm"
    "${ff[@]}" -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 \
        -c:v libx264 -c:a wmav2 "$made/h264-wma.mkv"
    wav_with_cues "$made/cue-points.wav"
    touch "$made/.complete"
}

# Everything ffmpeg says while reading a file, as one line; empty when it is clean.
complaints() {
    {
        ffprobe -v warning -show_chapters "$1" >/dev/null || echo "ffprobe failed"
        ffmpeg -nostdin -v warning -i "$1" -f null - || echo "decoding failed"
    } 2>&1 | tr '\n' ' ' | cut -c1-300
}

for entry in "${packages[@]}"; do
    IFS='|' read -r package inside most <<<"$entry"
    fetch "$package" "$inside" "$most"
done
make_quirks
echo "corpus: $(find "$media" -type f ! -name .complete | wc -l) files in $media"
[[ ${1:-} == --fetch-only ]] && exit 0

runs=("$@")
if [[ ${#runs[@]} -eq 0 ]]; then
    for format in mp4H264 mp4HEVC movProRes mkvH264 mkvHEVC webmVP9 mp4AV1 gif remuxMP4; do
        runs+=("videoToVideo/$format")
    done
    for format in movProRes mp4H264 mkvH264 webmVP9 remuxMP4; do
        runs+=("videoToVideo/$format/copyOriginal")
    done
    for codec in mp3 aac alac flac wav opus aiff wavpack vorbis wma; do
        runs+=("videoToAudio/$codec" "audioToAudio/$codec")
    done
fi

failures=0
expected=0
for run in "${runs[@]}"; do
    IFS=/ read -r mode target handling <<<"$run"
    out=$work/out/${run//\//-}
    options=(--mode "$mode" --jobs 2 --overwrite --output "$out" --json)
    if [[ $mode == videoToVideo ]]; then
        options+=(--video-format "$target" --video-quality compact --video-audio
            "${handling:-aacStereo}")
    else
        options+=(--audio-codec "$target")
    fi
    events=$work/events.json
    "$cli" convert "${options[@]}" "$media" >"$events" 2>/dev/null || true
    converted=0
    while IFS=$'\t' read -r kind input detail; do
        if [[ $kind == failed ]]; then
            if [[ $detail == "picture too small for AV1"* || $detail == "no video track found" ||
                $detail == "no audio track found" ]]; then
                expected=$((expected + 1))
                continue
            fi
            echo "FAILED  $run  ${input#"$media/"}: $detail"
            failures=$((failures + 1))
        else
            converted=$((converted + 1))
            said=$(complaints "$detail")
            if [[ -n $said ]]; then
                echo "UNCLEAN $run  ${input#"$media/"}: $said"
                failures=$((failures + 1))
            fi
        fi
    done < <(python3 -c '
import json, sys
for line in open(sys.argv[1]):
    event = json.loads(line)
    if event.get("event") == "failed":
        print("failed", event["input"], event["reason"], sep="\t")
    elif event.get("event") == "done":
        print("done", event["input"], event["output"], sep="\t")
' "$events")
    echo "ran     $run: $converted converted"
done

echo "corpus: $failures unexpected failures, $expected expected"
[[ $failures -eq 0 ]]
