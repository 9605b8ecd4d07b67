# A stage of scripts/wine-check (sourced in name order): how kxctl.exe runs end: output that is
# lost; watches interrupted by Ctrl-C, after which the driver holds nothing of them; two watches
# at once, each accounting for its own registrations; a watch whose driver stops. Wine turns a
# SIGINT of its process, and a ^C typed at a terminal it runs on, into a console's Ctrl-C; it
# has no way to raise Ctrl-Break or a console's close (GenerateConsoleCtrlEvent fails with error
# 12 without a terminal, 6 on one).

run wine kxctl.exe --version
[ "$status" = 0 ] && output | grep -qx "kxctl [0-9][0-9.]*" ||
  fail "kxctl --version (status $status): $(output)"
(cd "$work/app" && timeout 120 wine kxctl.exe watch --count 1000 --json </dev/null >/dev/full \
  2>"$work/err") && status=0 || status=$?
[ "$status" = 1 ] && grep -q "^kxctl: writing standard output: " <(tr -d '\r' <"$work/err") ||
  fail "kxctl watch >/dev/full (status $status): $(tr -d '\r' <"$work/err")"
echo "kxctl: $(output); a watch whose output is lost fails: $(tr -d '\r' <"$work/err")"

# Waits (up to 60 s) until the file $1 holds an event line: the sinks are registered and the
# activity source runs.
wait_for_events() {
  for _ in $(seq 600); do
    grep -q '"seconds":' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# $1: how the Ctrl-C came; the watch's stdout, stderr and exit status in ends.out, ends.err and
# $ended.
check_interrupted() {
  [ "$ended" = 130 ] || fail "kxctl watch and $1: exit status $ended: $(tr -d '\r' <"$work/ends.err")"
  local summary
  summary=$(tr -d '\r' <"$work/ends.out" | tail -1)
  grep -q '^{"command":"watch",.*"interrupted":"Ctrl-C",.*"counters":{[^}]*"registrations":0,' \
    <<<"$summary" || fail "kxctl watch and $1: no summary of a clean end: $summary"
  [ "$(tr -d '\r' <"$work/ends.err")" = "kxctl: watch interrupted by Ctrl-C" ] ||
    fail "kxctl watch and $1: stderr '$(tr -d '\r' <"$work/ends.err")'"
  driver_holds_nothing "kxctl watch ended by $1 left references or registrations in the driver"
  echo "kxctl watch: $1 ended it with its summary and exit status 130; the driver holds nothing of it"
}

watch_args=(watch --seconds 120 --rate 100 --json --events)

(cd "$work/app" && exec wine kxctl.exe "${watch_args[@]}" \
  </dev/null >"$work/ends.out" 2>"$work/ends.err") &
watcher=$!
wait_for_events "$work/ends.out" || { kill -KILL "$watcher"; fail "kxctl watch printed no event"; }
kill -INT "$watcher"
ended=0
wait "$watcher" || ended=$?
check_interrupted "SIGINT to its Wine process"

# On a terminal (script's), ^C as a user types it; the terminal's input stays open until the
# watch has ended. The ^C goes to the terminal's whole foreground group, so no shell may stay in
# it to report the status: a shell without bash's care for a child that handles SIGINT (dash,
# script's default where SHELL is unset) dies of it. The shell execs Wine; script returns its
# status.
rm -f "$work/ends.out" "$work/ends.status"
{
  wait_for_events "$work/ends.out" && printf '\003'
  for _ in $(seq 600); do [ -e "$work/ends.status" ] && break; sleep 0.1; done
} | (cd "$work/app" && ended=0 && timeout 120 script -qec \
  "exec wine kxctl.exe ${watch_args[*]} >'$work/ends.out' 2>'$work/ends.err'" \
  /dev/null >/dev/null || ended=$?; echo "$ended" >"$work/ends.status")
ended=$(cat "$work/ends.status" 2>/dev/null || echo none)
check_interrupted "^C at its terminal"

# Two watches a second apart, each running its activity source for 3 s, so that they overlap.
# Each drains what the driver queued for its own process where the driver tells processes apart
# (the summary's "accounting"): counting the other's would leave it waiting for events that go
# elsewhere. A driver that does not tell them apart cannot keep them apart; the stage says so.
run wine kxctl.exe watch --count 12 --json
[ "$status" = 0 ] || fail "kxctl watch --count 12 (status $status): $(tr -d '\r' <"$work/err")"
if output | grep -q '"accounting":"process"'; then
  pair_args=(watch --seconds 3 --rate 200 --json)
  (cd "$work/app" && timeout 120 wine kxctl.exe "${pair_args[@]}" \
    </dev/null >"$work/first.out" 2>"$work/first.err") &
  first=$!
  sleep 1
  run wine kxctl.exe "${pair_args[@]}"
  second=$(output)
  second_status=$status
  wait "$first" || fail "the first of two watches: $(tr -d '\r' <"$work/first.err")"
  [ "$second_status" = 0 ] || fail "the second of two watches: $(tr -d '\r' <"$work/err")"
  received=()
  for summary in "$(tr -d '\r' <"$work/first.out")" "$second"; do
    count=$(grep -o '"received":[0-9]*' <<<"$summary" | head -1 | cut -d: -f2)
    [ "${count:-0}" -gt 0 ] &&
      grep -q "\"received\":$count,\"queued\":$count,\"droppedByDriver\":0," <<<"$summary" ||
      fail "two watches at once: $summary"
    received+=("$count")
  done
  echo "kxctl watch: two at once, a second apart, each received all its own events" \
    "(${received[0]} and ${received[1]})"
else
  echo "kxctl watch: two at once not checked: the driver does not tell processes apart"
fi
driver_holds_nothing "two kxctl watches left references or registrations in the driver"

# A watch whose driver is stopped under it says so while it watches (the 60 s bound is a hang's,
# far beyond the half second it takes to notice), and the driver started again holds nothing.
(cd "$work/app" && timeout 60 wine kxctl.exe "${watch_args[@]}" \
  </dev/null >"$work/ends.out" 2>"$work/ends.err") &
watcher=$!
wait_for_events "$work/ends.out" || { kill -KILL "$watcher"; fail "kxctl watch printed no event"; }
[ "$(sc_state stop)" = STOPPED ] || fail "the driver did not stop under a watch: $(output)"
ended=0
wait "$watcher" || ended=$?
gone=$(tr -d '\r' <"$work/ends.err")
[ "$ended" = 1 ] && grep -q "^kxctl: the adapter driver went away (" <<<"$gone" ||
  fail "a watch whose driver stopped (status $ended): $gone"
[ "$(sc_state start)" = RUNNING ] || fail "the driver did not start again: $(output)"
driver_holds_nothing "a watch whose driver stopped left references or registrations in the driver"
echo "kxctl watch: the driver stopped under it: $gone"
