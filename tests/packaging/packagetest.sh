#!/usr/bin/env bash
# The Debian package, built by CPack from the build folder: its file list and control fields,
# the desktop entry and AppStream metadata through their validators, and the packaged program,
# extracted into a temporary folder (never installed), starting under scripts/test's private
# display and sound server and keeping its settings in the application-data folder.
#
# Usage: packagetest.sh BUILD_DIR VERSION. Exits 77 (skipped) outside scripts/test.
set -uo pipefail

build=$1 version=$2
if [ "${KESTROVA_TEST_SERVERS:-}" != 1 ]; then
    echo "needs scripts/test's private servers"
    exit 77
fi

work=$(mktemp -d /tmp/kestrova-package.XXXXXX)
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        kill -KILL "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# The package.
if ! cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack could not build the package"
    exit 1
fi
deb=$(ls "$work"/out/kestrova_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail "no kestrova_*.deb in cpack's output"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Its files: the program alone in bin/, the manual in the program's data folder, the desktop
# entry, the icon and the metainfo where desktops look for them.
files=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
for wanted in /usr/bin/kestrova /usr/share/kestrova/kvr.chm /usr/share/kestrova/help/index.html \
              /usr/share/applications/kestrova.desktop \
              /usr/share/icons/hicolor/scalable/apps/kestrova.svg \
              /usr/share/metainfo/org.kestrova.Kestrova.metainfo.xml; do
    grep -qx "$wanted" <<<"$files" || fail "the package lacks $wanted"
done
extra_bin=$(grep '^/usr/bin/.' <<<"$files" | grep -vx /usr/bin/kestrova)
[ -z "$extra_bin" ] || fail "files beside the program in /usr/bin: $extra_bin"

# Its control fields: name, version, and dependencies from the program's libraries plus the
# FFmpeg libraries it loads at run time.
[ "$(dpkg-deb -f "$deb" Package)" = kestrova ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 'libstdc\+\+6' libpulse0 libmp3lame0 libqt6widgets6 libqt6dbus6 libxcb1 \
               'libavformat[0-9]+' 'libavcodec[0-9]+ \| libavcodec-extra[0-9]+' 'libswresample[0-9]+' \
               'libavutil[0-9]+'; do
    grep -Eq "(^|, )$library( \([^)]*\))?(,|$)" <<<"$depends" || fail "Depends lacks $library"
done

# The metadata passes the desktop's validators.
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/kestrova.desktop" ||
    fail "desktop-file-validate refused the desktop entry"
# It offers Record and Stop as actions of their own, handed to the running program.
entry="$root/usr/share/applications/kestrova.desktop"
grep -qx 'Actions=record;stop;' "$entry" || fail "the desktop entry does not list its actions"
for action in record stop; do
    sed -n "/^\[Desktop Action $action\]\$/,/^\[/p" "$entry" |
        grep -qx "Exec=kestrova --$action" || fail "the desktop entry lacks the action $action"
done
# Files open in the running program: the entry passes one file on and names the audio types
# the player plays.
grep -qx 'Exec=kestrova %f' "$entry" || fail "the desktop entry does not pass a file on"
for type in audio/mpeg audio/x-wav audio/x-ms-wma audio/flac audio/x-opus+ogg; do
    grep '^MimeType=' "$entry" | tr ';=' '\n\n' | grep -qx "$type" ||
        fail "the desktop entry's MimeType lacks $type"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/org.kestrova.Kestrova.metainfo.xml" ||
    fail "appstreamcli refused the metainfo"

# The packaged program answers on the command line.
[ "$("$root/usr/bin/kestrova" --version)" = "Kestrova $version" ] ||
    fail "the packaged program's --version"

# The packaged program starts on the private display and sound server, and a normal end
# (SIGTERM closes the window the normal way) writes its settings into the application-data
# folder, not beside itself, although this user (root) could write there.
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    "$root/usr/bin/kestrova" >"$work/program.log" 2>&1 &
program_pid=$!
window=
for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    cat "$work/program.log" >&2
    fail "the packaged program showed no window"
    exit 1
fi
kill -TERM "$program_pid"
wait "$program_pid"
status=$?
program_pid=
[ "$status" = 0 ] || fail "the packaged program ended with status $status"
settings="$work/config/kestrova/kvr.xml"
if [ -f "$settings" ]; then
    # Its program folder, as it stores it, is its data folder, where its manual lies.
    grep -q "dir=\"$root/usr/share/kestrova/\"" "$settings" ||
        fail "the stored program folder is not the data folder: $(grep -i '<path' "$settings")"
else
    fail "no settings in the application-data folder"
fi
stray=$(find "$root" -name 'kvr.xml*')
[ -z "$stray" ] || fail "settings written beside the program: $stray"

[ "$failures" = 0 ]
