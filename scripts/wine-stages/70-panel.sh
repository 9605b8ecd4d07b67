# A stage of scripts/wine-check (sourced in name order): kxpanel.exe on a virtual display, used as
# a person would. A mixer line chosen and its slider moved with the keyboard reaches the driver;
# a value set by another process reaches the slider and the event list; the driver stopped and
# started under the panel is told of and reconnected; the window closed while events stream
# exits at once and leaves the driver as it found it. The screenshot is kept in
# build-mingw/artifacts.
command -v Xvfb xdotool import >/dev/null || scripts/install-deps wine
cp build-mingw/bin/kxpanel.exe build-mingw/bin/panel_probe.exe "$work/app/"
# Wine's own fonts (Debian's fonts-wine), where this Wine finds them: the frames' buttons are
# drawn in Marlett, the controls' text in Tahoma.
cp /usr/share/wine/fonts/{marlett,tahoma,tahomabd}.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
artifacts=build-mingw/artifacts
mkdir -p "$artifacts"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" </dev/null \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
# The display goes with the leg, however it ends.
eval "set -- $(trap -p EXIT)"
leg_exit=$3
trap "kill $xvfb 2>/dev/null || true; $leg_exit" EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

# The panel runs on a desktop of its own, drawn by Wine in one window of the display: the
# prefix's default desktop was made by the earlier stages' programs, which had no display.
desktop=kxpanel
probe() { run wine panel_probe.exe --desktop "$desktop" "$@"; output; }
# Waits up to 10 s for the probe's answer to match an extended regular expression.
await() {
  local pattern=$1
  shift
  for _ in $(seq 100); do
    probe "$@" | grep -qE "$pattern" && return 0
    sleep 0.1
  done
  return 1
}
control0() {  # what kxctl.exe, in a process of its own, reads of device0.mixer.line0's control 0
  run wine kxctl.exe get device0.mixer.line0
  output | sed -n 's/^device0.mixer.line0 control 0: 0x0000\([0-9A-F]\{4\}\) .*/\1/p'
}

before=$(control0)
[ -n "$before" ] || fail "kxctl get before the panel: $(output) $(tr -d '\r' <"$work/err")"
(cd "$work/app" && timeout 120 wine explorer "/desktop=$desktop,1280x800" kxpanel.exe \
  </dev/null >"$work/panel.out" 2>"$work/panel.err") &
panel=$!
probe wait 30 >/dev/null
[ "$status" = 0 ] || fail "kxpanel shows no adapter: $(output) $(tr -d '\r' <"$work/panel.err")"
echo "kxpanel: the adapter's tree is shown"

# The tree's first item clicked, then its type-ahead: "l" is the first mixer line. Tab moves on
# to the line's first slider, and each Right arrow raises it by a step of 0x100.
read -r x y _ _ < <(probe rect tree)
xdotool mousemove $((x + 30)) $((y + 12)) click 1
xdotool key l
await '^device0\.mixer\.line0' details || fail "the type-ahead did not select line0: $(output)"
xdotool key Tab Right Right
expected=$(printf '%04X' $((0x$before + 0x200)))
await "^slider 0: 0x$expected shown" slider 0 || fail "the slider did not move: $(output)"
[ "$(control0)" = "$expected" ] ||
  fail "the slider at 0x$expected, the driver at 0x$(control0) (from 0x$before)"
echo "kxpanel: two Right arrows on line0's slider: 0x$before -> 0x$expected, and kxctl get reads it"

run wine kxctl.exe set device0.mixer.line0 0x4321
[ "$status" = 0 ] || fail "kxctl set beside the panel: $(tr -d '\r' <"$work/err")"
await '^slider 0: 0x4321 shown' slider 0 || fail "the slider did not follow kxctl set: $(output)"
await '^newest: .* \| device0\.mixer\.line0 \| control set \| 0x01, 0$' events ||
  fail "the event list did not show kxctl's set: $(output)"
echo "kxpanel: kxctl set in another process reached the slider and the event list"

# A stream of events from another program changing device0.mixer.line1 through the server, and
# the screenshot while it flows. `streaming S` runs it in the background for S seconds.
streaming() {
  (cd "$work/app" && timeout 60 wine panel_probe.exe stream "$1" \
    </dev/null >"$work/stream.out" 2>&1) &
  streamer=$!
}
streaming 4
await '\| device0\.mixer\.line1 \| control set \|' events ||
  fail "no stream in the event list: $(output)"
xdotool key shift+Tab  # the tree has the focus again, its selection shown as such
sleep 1                # lets the list and the rate fill; only for the picture
read -r x y w h < <(probe rect window)
import -window root "$artifacts/kxpanel-screen.png"
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$artifacts/kxpanel.png"
probe status | sed 's/^/  status: /'
probe events | sed 's/^/  /'
wait "$streamer" || fail "the stream of changes: $(tr -d '\r' <"$work/stream.out")"
echo "kxpanel: a stream of events in the list; screenshot in $artifacts/kxpanel.png"

# The driver stopped under the panel, and started again: the panel says so, then connects to
# the new driver by itself, whose events it receives.
rows() { probe events | sed -n 's/^events: \([0-9]*\) rows$/\1/p'; }
[ "$(sc_state stop)" = STOPPED ] || fail "the driver did not stop: $(output)"
await 'stopped answering' message || fail "kxpanel does not tell of the stopped driver: $(output)"
shown=$(rows)
[ "$(sc_state start)" = RUNNING ] || fail "the driver did not start again: $(output)"
probe wait 30 >/dev/null
[ "$status" = 0 ] || fail "kxpanel did not connect to the restarted driver: $(output)"
streaming 8
for _ in $(seq 100); do (($(rows) > shown)) && break; sleep 0.1; done
(($(rows) > shown)) || fail "no events from the restarted driver: $(probe events)"
echo "kxpanel: the driver stopped (the panel says so) and started again (the panel reconnects)"

# The window closed as a user closes it, in the middle of the stream.
run wine panel_probe.exe --desktop "$desktop" close
[ "$status" = 0 ] || fail "kxpanel after WM_CLOSE: $(output)"
output | sed 's/^/  /'
wait "$panel" || fail "kxpanel ended with status $?: $(tr -d '\r' <"$work/panel.err")"
wait "$streamer" || fail "the stream of changes: $(tr -d '\r' <"$work/stream.out")"
driver_holds_nothing "kxpanel left references or registrations in the driver"
echo "kxpanel: closed while events streamed; the driver's counts are back where they started"

kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
trap "$leg_exit" EXIT
unset DISPLAY
