#!/usr/bin/env bash
# Measures the CPU time of Kestrova's writers against the stock tools on the same 20-minute
# input: our MP3 vs lame, our WMA vs ffmpeg's wmav2, our WAV vs cp, our FLAC and Opus vs ffmpeg
# at the same settings (flac level 5; libopus 96 kbit/s constant, resampled to 48 kHz). Goals:
# MP3 and WMA take no more CPU than the tool, WAV runs at least half as fast as cp, FLAC and Opus
# take at most 10 % more CPU than ffmpeg.
# Usage: bench/encode-compare.sh [minutes]   (KESTROVA_BUILD_DIR picks the build folder)
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

MINUTES=${1:-20}
BUILD_DIR=${KESTROVA_BUILD_DIR:-$KESTROVA_ROOT/build}
cmake -S "$KESTROVA_ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target kestrova-bench -j2 >/dev/null
BENCH="$BUILD_DIR/bench/kestrova-bench"

WORK=$(mktemp -d /tmp/kestrova-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Music-like input: a wandering tone over pink noise, 44100 Hz stereo 16-bit.
sox -q -n -r 44100 -c 2 -b 16 "$WORK/in.wav" synth "$((MINUTES * 60))" \
    sine 110-1760 pinknoise gain -8

# User plus system CPU seconds of one command (children included).
cpu() {
    local TIMEFORMAT='%3U %3S' t
    t=$( { time "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; return 1; }; } 2>&1 )
    awk '{ printf "%.3f", $1 + $2 }' <<<"$t"
}

row() {  # name ours reference goal-factor
    awk -v n="$1" -v o="$2" -v r="$3" -v f="$4" 'BEGIN {
        verdict = (o <= r * f) ? "met" : "MISSED"
        printf "%-4s  ours %7.3f s  reference %7.3f s  ours/reference %5.2f  goal <= %.1f  %s\n",
               n, o, r, (r > 0 ? o / r : 0), f, verdict }'
}

echo "Input: $MINUTES min, 44100 Hz stereo 16-bit ($(stat -c %s "$WORK/in.wav") bytes)"
mp3_ours=$(cpu "$BENCH" encode mp3 "$WORK/in.wav" "$WORK/ours.mp3")
mp3_ref=$(cpu lame --silent -b 128 -q 5 "$WORK/in.wav" "$WORK/ref.mp3")
wma_ours=$(cpu "$BENCH" encode wma "$WORK/in.wav" "$WORK/ours.wma")
wma_ref=$(cpu ffmpeg -nostdin -v error -y -i "$WORK/in.wav" -c:a wmav2 -b:a 128k "$WORK/ref.wma")
wav_ours=$(cpu "$BENCH" encode wav "$WORK/in.wav" "$WORK/ours.wav")
wav_ref=$(cpu cp "$WORK/in.wav" "$WORK/ref.wav")
flac_ours=$(cpu "$BENCH" encode flac "$WORK/in.wav" "$WORK/ours.flac")
flac_ref=$(cpu ffmpeg -nostdin -v error -y -i "$WORK/in.wav" -c:a flac -compression_level 5 \
    "$WORK/ref.flac")
opus_ours=$(cpu "$BENCH" encode opus "$WORK/in.wav" "$WORK/ours.opus")
opus_ref=$(cpu ffmpeg -nostdin -v error -y -i "$WORK/in.wav" -c:a libopus -b:a 96k -vbr off \
    "$WORK/ref.opus")

echo "CPU seconds (user + system), each run once:"
row MP3 "$mp3_ours" "$mp3_ref" 1.0
row WMA "$wma_ours" "$wma_ref" 1.0
row WAV "$wav_ours" "$wav_ref" 2.0
row FLAC "$flac_ours" "$flac_ref" 1.1
row OPUS "$opus_ours" "$opus_ref" 1.1
echo "Throughput as the writers see it (audio seconds per CPU second, file reading included):"
for f in mp3 wma wav flac opus; do "$BENCH" encode "$f" "$WORK/in.wav" "$WORK/again.$f"; done
