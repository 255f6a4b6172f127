# Shared pieces of scripts/run, scripts/test and the benchmarks. Sourced, not run.

KESTROVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages that building needs.
BUILD_PACKAGES="cmake g++ make pkg-config qt6-base-dev libpulse-dev libmp3lame-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libxcb1-dev libx11-dev
    fp-utils-3.2.2 xdg-utils"
# Packages that the tests and benchmarks need on top of that.
TEST_PACKAGES="libgtest-dev libgmock-dev pulseaudio pulseaudio-utils xvfb xdotool x11-utils
    x11-apps imagemagick sox lame ffmpeg procps mpg123 pipewire pipewire-pulse wireplumber
    dbus-daemon dpkg-dev file desktop-file-utils appstream weston xwayland xdg-desktop-portal
    python3-dbus python3-gi qt6-wayland at-spi2-core python3-pyatspi"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whichever of the named Debian packages are missing.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

build_kestrova() {
    local build_dir=$1; shift
    cmake -S "$KESTROVA_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build_dir" -j"$(nproc)"
}

# Starts a private PulseAudio server with the test devices: a null sink "speakers" (record its
# monitor "speakers.monitor") and a pipe source "line" fed by the FIFO $KESTROVA_TEST_FIFO.
# Sets PULSE_SERVER, XDG_RUNTIME_DIR and PRIVATE_PULSE_PID. Never touches the user's server.
start_private_pulse() {
    local dir=$1
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    export KESTROVA_TEST_FIFO="$dir/line.fifo"
    rm -f "$KESTROVA_TEST_FIFO"
    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" PULSE_STATE_PATH="$dir/home/state" \
        pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit --log-target=file:"$dir/pulse.log" \
        --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=speakers sink_properties=device.description=Speakers" \
        --load="module-pipe-source source_name=line file=$KESTROVA_TEST_FIFO format=s16le rate=44100 channels=2 source_properties=device.description=Line" \
        >/dev/null 2>&1 &
    PRIVATE_PULSE_PID=$!
    export PULSE_SERVER="unix:$dir/runtime/pulse/native"
    export XDG_RUNTIME_DIR="$dir/runtime"
    local i
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && return 0
        kill -0 "$PRIVATE_PULSE_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "The private PulseAudio server did not start; its log:" >&2
    cat "$dir/pulse.log" >&2 2>/dev/null
    return 1
}

# Starts a private PipeWire server serving the PulseAudio protocol, with the same test devices
# as start_private_pulse: its own session bus, runtime, configuration and state folders under
# $dir, so neither the user's bus nor the user's PipeWire settings are read. The graph always
# runs at 44100 Hz, as the private PulseAudio server's devices do: a graph that a 48 kHz stream
# had switched to 48000 Hz would resample what the 44.1 kHz tests play and record, and no longer
# pass it on sample for sample. Sets PULSE_SERVER, XDG_RUNTIME_DIR, KESTROVA_TEST_FIFO and the
# PRIVATE_PIPEWIRE_PIDS that stop_private_servers ends.
start_private_pipewire() {
    local dir=$1 pid i
    mkdir -p "$dir/runtime" "$dir/home" "$dir/state" "$dir/config/pipewire/pipewire.conf.d"
    chmod 700 "$dir/runtime"
    cat >"$dir/config/pipewire/pipewire.conf.d/kestrova-test.conf" <<'CONF'
context.properties = {
    default.clock.rate          = 44100
    default.clock.allowed-rates = [ 44100 ]
}
CONF
    export KESTROVA_TEST_FIFO="$dir/line.fifo"
    rm -f "$KESTROVA_TEST_FIFO"
    unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PIPEWIRE_CONFIG_DIR PULSE_SERVER
    export XDG_RUNTIME_DIR="$dir/runtime"
    pid=$(HOME="$dir/home" dbus-daemon --session --fork --print-pid \
        --address="unix:path=$dir/runtime/bus") || { echo "No private session bus" >&2; return 1; }
    PRIVATE_PIPEWIRE_PIDS=$pid
    local env=(env HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
               DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus")
    "${env[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
    pid=$!
    PRIVATE_PIPEWIRE_PIDS="$pid $PRIVATE_PIPEWIRE_PIDS"
    # The session manager and the PulseAudio service give up at once when PipeWire's socket is
    # not there yet (a busy machine): they start after it appears.
    for i in $(seq 1 100); do
        [ -S "$dir/runtime/pipewire-0" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    "${env[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
    PRIVATE_PIPEWIRE_PIDS="$! $PRIVATE_PIPEWIRE_PIDS"
    "${env[@]}" pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    PRIVATE_PIPEWIRE_PIDS="$! $PRIVATE_PIPEWIRE_PIDS"
    export PULSE_SERVER="unix:$dir/runtime/pulse/native"
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if pactl load-module module-null-sink sink_name=speakers \
            sink_properties=device.description=Speakers >/dev/null &&
       pactl load-module module-pipe-source source_name=line file="$KESTROVA_TEST_FIFO" \
            format=s16le rate=44100 channels=2 source_properties=device.description=Line >/dev/null; then
        # The session manager picks its defaults a moment after the devices appear; wait for
        # them, so every test starts from the same defaults as on PulseAudio.
        for i in $(seq 1 100); do
            if pactl info 2>/dev/null | grep -q "^Default Source: line$"; then
                # Without the session manager no stream would ever be linked to a device.
                for pid in $PRIVATE_PIPEWIRE_PIDS; do
                    kill -0 "$pid" 2>/dev/null || break 2
                done
                return 0
            fi
            sleep 0.1
        done
    fi
    echo "The private PipeWire server did not start; its logs:" >&2
    cat "$dir"/pipewire.log "$dir"/wireplumber.log "$dir"/pipewire-pulse.log >&2 2>/dev/null
    return 1
}

# Starts a private Xvfb display whose framebuffer file lies in $dir. Sets DISPLAY,
# KESTROVA_TEST_FBDIR and PRIVATE_XVFB_PID.
start_private_xvfb() {
    local dir=$1 n="" i
    mkdir -p "$dir/fb"
    # Xvfb picks a free display number itself and reports it through -displayfd, so two runs
    # at the same time never share a display.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -wr -noreset -nolisten tcp -fbdir "$dir/fb" \
        3>"$dir/display" >/dev/null 2>&1 &
    PRIVATE_XVFB_PID=$!
    for i in $(seq 1 100); do
        n=$(tr -d '[:space:]' <"$dir/display" 2>/dev/null || true)
        [ -n "$n" ] && break
        kill -0 "$PRIVATE_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$n" ]; then
        echo "The private Xvfb display did not start" >&2
        return 1
    fi
    export DISPLAY=":$n"
    export KESTROVA_TEST_FBDIR="$dir/fb"
    for i in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "The private Xvfb display :$n does not answer" >&2
    return 1
}

# Stops the private PipeWire server's processes (pipewire-pulse, wireplumber and pipewire before
# their session bus).
stop_private_pipewire() {
    local pid
    # The bus forked itself and is no child of ours: its wait fails, which is no error here.
    for pid in ${PRIVATE_PIPEWIRE_PIDS:-}; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    PRIVATE_PIPEWIRE_PIDS=
    return 0
}

# Stops the private sound servers, leaving the display running.
stop_private_sound_servers() {
    stop_private_pipewire
    if [ -n "${PRIVATE_PULSE_PID:-}" ]; then
        kill "$PRIVATE_PULSE_PID" 2>/dev/null || true
        wait "$PRIVATE_PULSE_PID" 2>/dev/null || true
    fi
    PRIVATE_PULSE_PID=
    return 0
}

stop_private_servers() {
    stop_private_sound_servers
    if [ -n "${PRIVATE_XVFB_PID:-}" ]; then
        kill "$PRIVATE_XVFB_PID" 2>/dev/null || true
        wait "$PRIVATE_XVFB_PID" 2>/dev/null || true
    fi
    PRIVATE_XVFB_PID=
    return 0
}
