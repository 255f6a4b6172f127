#!/usr/bin/env bash
# The real program under private servers: time from launch to a mapped window, CPU while idle
# and while recording 60 s of MP3 from the speakers' monitor as a tone plays, peak memory; and
# beside it `parec | lame` making the same recording in the same run. Then the same recording of
# the tone's player alone (its application line, "Tone") and of the monitor, taking turns. Then
# CPU while the program plays that MP3 (as a 128 kbps file) into the speakers, beside
# `mpg123 -o pulse` playing it.
#
# Usage: bench/program-perf.sh [seconds]   (KESTROVA_BUILD_DIR selects the build, default build/;
# KESTROVA_BENCH_ROUNDS how many turns the application and the monitor take, default 3)
# Goals: window within 0.3 s; idle CPU < 1 %, recording CPU < 2 % of one core; peak memory
# < 40 MiB; playing within 1.3 times mpg123's CPU. Wake-ups by thread (context switches per
# second) show where idle and recording time goes besides the encoder.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

SECONDS_TO_RECORD=${1:-60}
IDLE_SECONDS=10
ROUNDS=${KESTROVA_BENCH_ROUNDS:-3}
BUILD_DIR=${KESTROVA_BUILD_DIR:-$KESTROVA_ROOT/build}
if [ ! -x "$BUILD_DIR/kestrova" ]; then
    cmake -S "$KESTROVA_ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD_DIR" --target kestrova -j2 >/dev/null
fi

WORK=$(mktemp -d /tmp/kestrova-perf.XXXXXX)
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    stop_private_servers
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unset DISPLAY WAYLAND_DISPLAY
start_private_pulse "$WORK/pulse"
start_private_xvfb "$WORK/x"

mkdir -p "$WORK/prog" "$WORK/home" "$WORK/config" "$WORK/dest" "$WORK/run"
chmod 700 "$WORK/run"
cp "$BUILD_DIR/kestrova" "$WORK/prog/"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config"

clk_tck=$(getconf CLK_TCK)
now() { date +%s.%N; }
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
peak_kib() { awk '/VmHWM/ { print $2 }' "/proc/$1/status"; }
percent() { awk -v t="$1" -v s="$2" -v hz="$clk_tck" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
# Context switches (waiting and preempted) so far of each thread of a process: "tid name count"
# lines, the main thread named "main".
switches() {
    local t
    for t in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "${t##*/}" "$([ "${t##*/}" = "$1" ] && echo main || tr ' ' _ <"$t/comm")" \
            "$(awk '/ctxt_switches/ { s += $2 } END { print s }' "$t/status")"
    done 2>/dev/null | sort
}
# Wake-ups per second by thread between two switches() snapshots taken $3 seconds apart.
wakeups() {
    join <(echo "$1") <(echo "$2") | awk -v s="$3" '
        { r = ($5 - $3) / s; all += r; if (r >= 0.5) printf "%s %.1f, ", $2, r }
        END { printf "all %.1f", all }'
}

# Starts the program in the background; sets KPID and WINDOW_TIME (seconds until its window maps).
launch() {
    local start
    start=$(now)
    XDG_RUNTIME_DIR="$WORK/run" PULSE_SERVER="$PULSE_SERVER" "$WORK/prog/kestrova" \
        >"$WORK/kestrova.log" 2>&1 &
    KPID=$!
    PIDS+=("$KPID")
    local i
    for i in $(seq 1 3000); do
        if xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null |
            while read -r w; do xwininfo -id "$w" | grep -q 'Map State: IsViewable' && echo y; done |
            grep -q y; then
            WINDOW_TIME=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
            return 0
        fi
        sleep 0.002
    done
    echo "the window did not appear" >&2
    return 1
}

finish() {
    kill -TERM "$1"
    wait "$1" 2>/dev/null || true
}

# Long enough for the idle run and both recordings: an application that stopped playing would be
# recorded as silence, which is cheaper to encode.
sox -n -r 44100 -c 2 -b 16 "$WORK/tone.wav" synth $(((2 * ROUNDS + 1) * (SECONDS_TO_RECORD + 5) + IDLE_SECONDS + 30)) \
    sine 1000 vol 0.5

# Run 1: a first start, idle (capture and meters running, nothing recorded), first in silence,
# then with the tone playing (the needles move).
launch
window_idle=$WINDOW_TIME
sleep 2
t0=$(cpu_ticks "$KPID")
sleep "$IDLE_SECONDS"
silent_cpu=$(percent $(($(cpu_ticks "$KPID") - t0)) "$IDLE_SECONDS")
paplay -d speakers --client-name=Tone --property=application.name=Tone "$WORK/tone.wav" &
TONE=$!
PIDS+=("$TONE")
sleep 1
t0=$(cpu_ticks "$KPID")
w0=$(switches "$KPID")
sleep "$IDLE_SECONDS"
idle_cpu=$(percent $(($(cpu_ticks "$KPID") - t0)) "$IDLE_SECONDS")
idle_wakeups=$(wakeups "$w0" "$(switches "$KPID")" "$IDLE_SECONDS")
idle_peak=$(peak_kib "$KPID")
finish "$KPID"

# Run 2: record on launch, automatic names, MP3, from the speakers' monitor.
monitor_index=$(pactl list short sources | awk '{ print $2 }' | grep -n -x 'speakers.monitor' |
    cut -d: -f1)
monitor_index=$((monitor_index - 1))
# The program writes true as -1.
sed -i -e 's/<startup enabled="-\?[01]"/<startup enabled="1"/' \
    -e 's/<autoname enabled="-\?[01]"/<autoname enabled="1"/' \
    -e "s|<archive dir=\"[^\"]*\"|<archive dir=\"$WORK/dest\"|" \
    -e "s/<card index=\"[0-9-]*\"/<card index=\"$monitor_index\"/" \
    -e 's/<codec index="[0-9-]*"/<codec index="0"/' "$WORK/prog/kvr.xml"

# parec feeds lame through a pipe; both record the same minute as the program.
mkfifo "$WORK/pcm"
parec -d speakers.monitor --format=s16le --rate=44100 --channels=2 --raw >"$WORK/pcm" &
PAREC=$!
PIDS+=("$PAREC")
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 - \
    "$WORK/lame.mp3" <"$WORK/pcm" &
LAME=$!
PIDS+=("$LAME")

launch
window_rec=$WINDOW_TIME
sleep 1
p0=$(cpu_ticks "$PAREC")
l0=$(cpu_ticks "$LAME")
k0=$(cpu_ticks "$KPID")
w0=$(switches "$KPID")
sleep "$SECONDS_TO_RECORD"
rec_cpu=$(percent $(($(cpu_ticks "$KPID") - k0)) "$SECONDS_TO_RECORD")
rec_wakeups=$(wakeups "$w0" "$(switches "$KPID")" "$SECONDS_TO_RECORD")
pair_cpu=$(percent $(($(cpu_ticks "$PAREC") - p0 + $(cpu_ticks "$LAME") - l0)) "$SECONDS_TO_RECORD")
rec_peak=$(peak_kib "$KPID")
pair_peak=$(($(peak_kib "$PAREC") + $(peak_kib "$LAME")))
finish "$KPID"
kill "$PAREC" 2>/dev/null || true
wait "$LAME" 2>/dev/null || true

ours=$(ls "$WORK"/dest/*.mp3 2>/dev/null | head -n 1)

# Run 2b: the same recording, of the tone's player alone (its application line, "Tone", which
# kvr.xml names as the program stores that choice, after the position line), against "Stereo
# Mix" again. The two take turns, ROUNDS times each, so that what else the machine does weighs
# on both alike; the figures are the sums over the rounds. The sound server's CPU is shown too:
# recording one application asks more of it (a stream tied to the player's, a paused pacer).
with_application() {
    sed -i -e 's|^\(  <position [^>]*/>\)\r$|\1\r\n  <source application="Tone"/>\r|' \
        "$WORK/prog/kvr.xml"
    grep -q '<source application="Tone"/>' "$WORK/prog/kvr.xml" ||
        { echo "no application line" >&2; exit 1; }
}
without_application() { sed -i -e '/<source application=/d' "$WORK/prog/kvr.xml"; }
# Records SECONDS_TO_RECORD seconds in a new launch; adds its ticks of the program and of the
# server to the totals of that kind, and sets LAST_FILE (the recording) and LAST_WAKEUPS.
declare -A TICKS=() SERVER_TICKS=()
record_round() {
    local kind=$1 before k0 s0 w0
    before=$(ls "$WORK/dest")
    launch
    sleep 1
    k0=$(cpu_ticks "$KPID")
    s0=$(cpu_ticks "$PRIVATE_PULSE_PID")
    w0=$(switches "$KPID")
    sleep "$SECONDS_TO_RECORD"
    TICKS[$kind]=$((${TICKS[$kind]:-0} + $(cpu_ticks "$KPID") - k0))
    SERVER_TICKS[$kind]=$((${SERVER_TICKS[$kind]:-0} + $(cpu_ticks "$PRIVATE_PULSE_PID") - s0))
    LAST_WAKEUPS=$(wakeups "$w0" "$(switches "$KPID")" "$SECONDS_TO_RECORD")
    [ "$kind" = application ] && app_peak=$(peak_kib "$KPID")
    finish "$KPID"
    LAST_FILE=$(comm -13 <(echo "$before") <(ls "$WORK/dest") | head -n 1)
    LAST_FILE=${LAST_FILE:+$WORK/dest/$LAST_FILE}
}
round_figures=()
for round in $(seq 1 "$ROUNDS"); do
    m0=${TICKS[monitor]:-0} a0=${TICKS[application]:-0}
    record_round monitor
    with_application
    record_round application
    without_application
    [ "$round" = 1 ] && app_file=$LAST_FILE && app_wakeups=$LAST_WAKEUPS
    round_figures+=("$(percent $((TICKS[monitor] - m0)) "$SECONDS_TO_RECORD") / $(percent $((TICKS[application] - a0)) "$SECONDS_TO_RECORD")")
done
rounds_seconds=$((ROUNDS * SECONDS_TO_RECORD))
mix_cpu=$(percent "${TICKS[monitor]}" "$rounds_seconds")
app_cpu=$(percent "${TICKS[application]}" "$rounds_seconds")
mix_server_cpu=$(percent "${SERVER_TICKS[monitor]}" "$rounds_seconds")
app_server_cpu=$(percent "${SERVER_TICKS[application]}" "$rounds_seconds")

# Run 3: play a 128 kbps MP3 of the tone (the needles move: the speakers' monitor is still the
# capture device) through the Play hot key and its open dialog; then mpg123 plays the same file.
# Run 2's program saved the start-up recording as -1: left at that, run 3 recorded a second MP3
# while it played. The tone of run 1 is stopped too: run 3's needles follow the file alone.
sed -i -e 's/<startup enabled="-\?[01]"/<startup enabled="0"/' "$WORK/prog/kvr.xml"
grep -q '<startup enabled="0"' "$WORK/prog/kvr.xml" || { echo "start-up recording still on" >&2; exit 1; }
kill "$TONE" 2>/dev/null || true
sox "$WORK/tone.wav" "$WORK/tone60.wav" trim 0 "$SECONDS_TO_RECORD"
lame --quiet -b 128 "$WORK/tone60.wav" "$WORK/play.mp3"
recordings_before=$(ls "$WORK/dest" | wc -l)
launch
sleep 1
xdotool key ctrl+alt+p
sleep 1.5
xdotool type --delay 5 "$WORK/play.mp3"
xdotool key Return
sleep 1
play_seconds=$((SECONDS_TO_RECORD - 5))
k0=$(cpu_ticks "$KPID")
sleep "$play_seconds"
play_cpu=$(percent $(($(cpu_ticks "$KPID") - k0)) "$play_seconds")
play_sinks=$(pactl list short sink-inputs | wc -l)
finish "$KPID"
recorded_while_playing=$(($(ls "$WORK/dest" | wc -l) - recordings_before))
mpg123_cpu=$( { TIMEFORMAT='%U %S'; time mpg123 -q -o pulse -a speakers "$WORK/play.mp3" >/dev/null 2>&1; } 2>&1 |
    awk -v s="$SECONDS_TO_RECORD" '{ printf "%.2f", 100 * ($1 + $2) / s }')

duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null || echo "?"; }
# The mean level of a file in dB: a recording that missed the tone shows far below the others.
level() {
    ffmpeg -nostdin -i "$1" -af volumedetect -f null - 2>&1 |
        awk '/mean_volume/ { print $5; found = 1 } END { if (!found) print "?" }'
}

printf '%-44s %12s %12s\n' "" "kestrova" "parec|lame"
printf '%-44s %12s %12s\n' "window mapped after launch, s (goal 0.3)" \
    "$window_idle / $window_rec" "-"
printf '%-44s %12s %12s\n' "CPU idle in silence, % of one core (goal 1)" "$silent_cpu" "-"
printf '%-44s %12s %12s\n' "CPU idle, tone playing, % of one core" "$idle_cpu" "-"
printf '%-44s %12s %12s\n' "CPU recording MP3, % of one core (goal 2)" "$rec_cpu" "$pair_cpu"
printf '%-44s %12s %12s\n' "\"Stereo Mix\" / one application alone, taking" "$mix_cpu / $app_cpu" "-"
printf '%-44s %12s %12s\n' "  turns $ROUNDS times (goal: application <=)" "" ""
printf '%-44s %s\n' "  each round" "$(IFS=,; echo "${round_figures[*]}" | sed 's/,/, /g')"
printf '%-44s %12s %12s\n' "  sound server's CPU in those runs" "$mix_server_cpu / $app_server_cpu" "-"
printf '%-44s %12s %12s\n' "peak memory VmHWM, MiB (goal 40)" \
    "$(awk -v k="$rec_peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(awk -v k="$pair_peak" 'BEGIN { printf "%.1f", k / 1024 }')"
printf '%-44s %12s %12s\n' "  idle run peak, MiB" \
    "$(awk -v k="$idle_peak" 'BEGIN { printf "%.1f", k / 1024 }')" ""
printf '%-44s %12s %12s\n' "recorded file length, s" "$(duration "$ours")" \
    "$(duration "$WORK/lame.mp3")"
printf '%-44s %12s %12s\n' "  one application: length s / peak MiB" \
    "$(duration "$app_file") / $(awk -v k="$app_peak" 'BEGIN { printf "%.1f", k / 1024 }')" "-"
printf '%-44s %12s %12s\n' "mean level, dB (monitor / application)" \
    "$(level "$ours") / $(level "$app_file")" "$(level "$WORK/lame.mp3")"
printf '%s\n' "wake-ups per second by thread (context switches):" \
    "  idle, tone playing: $idle_wakeups" "  recording MP3: $rec_wakeups" \
    "  recording one application: $app_wakeups"
printf '%-44s %12s %12s\n' "" "kestrova" "mpg123"
printf '%-44s %12s %12s\n' "CPU playing 128 kbps MP3, % of one core" "$play_cpu" "$mpg123_cpu"
printf '%-44s %12s %12s\n' "  playback streams seen while playing" "$play_sinks" ""
printf '%-44s %12s %12s\n' "  recordings made while playing (should be 0)" "$recorded_while_playing" ""
