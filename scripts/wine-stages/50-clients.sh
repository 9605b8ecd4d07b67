# A stage of scripts/wine-check (sourced in name order): clients that end badly, a driver that
# goes away under a client, and a client that takes what it was never handed.

# Waits, bounded, until the driver's report has a line matching the pattern; then $report holds it.
await_driver() {
  for _ in $(seq 150); do
    run wine com_client.exe driver
    report=$(output)
    grep -qE "$1" <<<"$report" && return 0
    sleep 0.1
  done
  fail "the driver never reported /$1/: $report"
}
await_file() {
  for _ in $(seq 600); do
    [ -e "$work/app/$1" ] && return 0
    sleep 0.1
  done
  fail "no $1 from com_client.exe restart: $(tr -d '\r' <"$work/restart.out")"
}
clean_driver() {
  run wine com_client.exe driver
  output | grep -qE "^driver: 1 live ids, 0 registrations, 0 held fetches," &&
    output | grep -qE "^owners: this process \([0-9]+\) and 0 others$" ||
    fail "$1: $(output)"
}

# A watch killed with taskkill /f while it watches: its process's references, registrations,
# held fetch and activity source come back at its handles' cleanup, and a new watch succeeds.
(cd "$work/app" && timeout 90 wine kxctl.exe watch --seconds 30 \
  </dev/null >"$work/killed.out" 2>&1) &
killed=$!
await_driver "^process [0-9]+: [1-9][0-9]* references, activity [1-9][0-9]*/s, 12 registrations, [01] held fetches$"
echo "a watch holds: $(grep '^process ' <<<"$report")"
run wine taskkill /f /im kxctl.exe
[ "$status" = 0 ] || fail "taskkill (status $status): $(output) $(tr -d '\r' <"$work/err")"
wait "$killed" || true
await_driver "^owners: this process \([0-9]+\) and 0 others$"
clean_driver "the killed watch left something in the driver"
run wine kxctl.exe watch --count 100 --json
[ "$status" = 0 ] && output | grep -q '"received":100,"queued":100,"droppedByDriver":0,' ||
  fail "a watch after the killed one (status $status): $(output) $(tr -d '\r' <"$work/err")"
echo "kxctl watch killed by taskkill /f: the driver took back all it held; a new watch succeeds"

# A client holding proxies while the driver is stopped and started: its calls fail with an error
# HRESULT while the driver is gone, and a new CoCreateInstance reaches the new driver.
rm -f "$work/app/held" "$work/app/stopped" "$work/app/checked" "$work/app/started"
(cd "$work/app" && timeout 120 wine com_client.exe restart </dev/null >"$work/restart.out" 2>&1) &
restarter=$!
await_file held
[ "$(sc_state stop)" = STOPPED ] || fail "the driver did not stop under a client: $(output)"
touch "$work/app/stopped"
await_file checked
[ "$(sc_state start)" = RUNNING ] || fail "the driver did not start again: $(output)"
touch "$work/app/started"
wait "$restarter" || fail "a client through the driver's restart: $(tr -d '\r' <"$work/restart.out")"
sed 's/^/  /' <(tr -d '\r' <"$work/restart.out")
clean_driver "the restarted driver after its client"
echo "a client through sc stop and sc start: its calls failed cleanly, a new instance works"

# A program of its own releases every live id, and unregisters registration ids in sequence,
# while a watch holds its tree (the watch's twelve registrations are there before and after):
# every one is refused, no id changes, and the watch ends well.
(cd "$work/app" && timeout 60 wine kxctl.exe watch --seconds 10 --rate 0 --json \
  </dev/null >"$work/watch.out" 2>"$work/watch.err") &
watcher=$!
await_driver " 12 registrations,"
run wine com_client.exe foreign
[ "$status" = 0 ] || fail "foreign releases (status $status): $(output)"
foreign=$(output)
grep -q ", 12 registrations kept$" <<<"$foreign" || fail "the watch was not there throughout: $foreign"
wait "$watcher" || fail "the watch beside foreign releases: $(tr -d '\r' <"$work/watch.err")"
clean_driver "the watch beside foreign releases left something"
echo "$foreign"
