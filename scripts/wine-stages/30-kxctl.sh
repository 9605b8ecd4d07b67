# A stage of scripts/wine-check (sourced in name order): kxctl.exe in processes of its own against
# the one driver.
tree_objects() {  # every path kxctl names, with its interface, in the order it prints them
  echo "adapter IDrvAdapterMgr"
  local d i
  for d in device0 device1; do
    printf '%s\n' "$d IDrvDevice" "$d.featureset IDrvFeatureSet" "$d.mixer IDrvBMixer"
    for i in 0 1 2 3; do echo "$d.mixer.line$i IDrvBMixerLine"; done
    printf '%s\n' "$d.profile IDrvProfile" "$d.remote IDrvRemote" "$d.corvel IDrvCorvel" \
      "$d.unitmgr IDrvUnitMgr"
    for i in 0 1 2; do echo "$d.unitmgr.unit$i IDrvUnit"; done
    echo "$d.channelmgr IDrvChannelMgr"
    for i in 0 1; do echo "$d.channelmgr.channel$i IDrvChannel"; done
  done
}
run wine kxctl.exe tree
[ "$status" = 0 ] || fail "kxctl tree (status $status): $(tr -d '\r' <"$work/err")"
objects=$(output | awk '{print $1, $2}')
[ "$objects" = "$(tree_objects)" ] || fail "kxctl tree: $(diff <(tree_objects) - <<<"$objects")"
echo "kxctl tree: all $(wc -l <<<"$objects") objects"

run wine kxctl.exe watch --count 100 --json
[ "$status" = 0 ] && output | grep -q '"received":100,"queued":100,"droppedByDriver":0,' ||
  fail "kxctl watch --count 100 (status $status): $(output) $(tr -d '\r' <"$work/err")"
echo "kxctl watch: 100 events, none dropped"

run wine kxctl.exe set device0.mixer.line0 0x1234
[ "$status" = 0 ] || fail "kxctl set (status $status): $(tr -d '\r' <"$work/err")"
run wine kxctl.exe get device0.mixer.line0
output | grep -q '^device0.mixer.line0 control 0: 0x00001234 ' ||
  fail "kxctl get in another process: $(output) $(tr -d '\r' <"$work/err")"
echo "kxctl: a value set in one process is what get reads in the next"

# A watch in one process hears of a set in another. The set waits until the watch's twelve
# sinks are registered (the driver's diagnostics say so); the watch listens for 8 s from then,
# ample for one more process on a loaded machine.
(cd "$work/app" && timeout 60 wine kxctl.exe watch --seconds 8 --rate 0 --json --events \
  </dev/null >"$work/watch.out" 2>"$work/watch.err") &
watcher=$!
for _ in $(seq 100); do
  run wine com_client.exe driver
  output | grep -q " 12 registrations," && break
  sleep 0.1
done
run wine kxctl.exe set device1.mixer.line2 0x0777
[ "$status" = 0 ] || fail "kxctl set beside a watch (status $status): $(tr -d '\r' <"$work/err")"
wait "$watcher" || fail "kxctl watch beside a set: $(tr -d '\r' <"$work/watch.err")"
grep -qF '"source":"device1.mixer.line2","value0":1,"value1":0,' "$work/watch.out" ||
  fail "the watch did not hear of the other process's set: $(tr -d '\r' <"$work/watch.out")"
echo "kxctl: a watch in one process received the notification of a set in another"

if [ -n "${KX_WINE_BENCH:-}" ]; then  # figures, not checks: bench/wine/README.md
  cp build-mingw/bin/kx_wine_bench.exe "$work/app/"
  run wine kx_wine_bench.exe
  echo "bench: $(output)"
  run wine kxctl.exe watch --count 100000 --json
  echo "bench: kxctl.exe watch: $(output | grep -o '"eventsPerSecond":[0-9.]*')"
fi

driver_holds_nothing "kxctl left references or registrations in the driver"
