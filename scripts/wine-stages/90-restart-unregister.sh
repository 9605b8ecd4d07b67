# A stage of scripts/wine-check (sourced in name order): the driver stopped and started again; the
# server unregistered.
# Stopping runs DriverUnload: the driver gives every pool block back and no longer answers.
# Starting it again runs DriverEntry in a new host, which must find its names free: a fresh
# driver answers on them.
# Earlier stages may have stopped it too: this stop's line is one more.
unloads=$(grep -c "kestrix: unloaded, 0 pool blocks in use" "$work/driver.log" || true)
[ "$(sc_state stop)" = STOPPED ] || fail "the driver did not stop: $(output)"
(($(grep -c "kestrix: unloaded, 0 pool blocks in use" "$work/driver.log") > unloads)) ||
  fail "the driver's unload: $(grep kestrix "$work/driver.log")"
run wine com_client.exe driver
[ "$status" = 1 ] || fail "a stopped driver still answers"
[ "$(sc_state start)" = RUNNING ] || fail "the driver did not start again: $(output)"
driver_is_fresh "the restarted driver reports"
echo "driver stopped (no pool block left in use) and started again: a fresh driver answers"

run wine regsvr32 /u "$app\\kestrix.dll"
output | grep -q "Successfully unregistered" || fail "regsvr32 /u failed"
run wine reg query "HKCR\\CLSID\\$clsid"
if output | grep -q InprocServer32; then
  fail "the class is still registered"
fi
echo "unregistered"
