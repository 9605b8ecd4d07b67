# A stage of scripts/wine-check (sourced in name order): the driver installed and started; a whole
# COM session; held fetches.
cp build-mingw/bin/kestrix.sys "$WINEPREFIX/drive_c/windows/system32/drivers/"
run wine sc create kestrix type= kernel start= auto \
  binPath= 'C:\windows\system32\drivers\kestrix.sys'
[ "$status" = 0 ] || fail "sc create failed: $(output)"
[ "$(sc_state start)" = RUNNING ] || fail "the driver did not start: $(output)"
driver_is_fresh "a fresh driver reports"
echo "driver started: both paths answer"

run wine com_client.exe create
[ "$(output)" = "CoCreateInstance 0x00000000" ] || fail "CoCreateInstance with the driver: '$(output)'"
run wine com_client.exe session
session=$(output)
[ "$status" = 0 ] || fail "client session (status $status):"$'\n'"$session"
grep -q "^sink: event {1, 3} on the worker thread$" <<<"$session" || fail "no sink event: $session"
echo "$session" | sed 's/^/  /'

# Held fetches ended by CancelIoEx (ERROR_OPERATION_ABORTED) and by their process's exit: the
# driver holds nothing afterwards.
run wine com_client.exe held
[ "$status" = 0 ] && output | grep -qx "CancelIoEx: failed, error 995" ||
  fail "held fetches ended from user mode (status $status): $(output)"
driver_holds_nothing "a fetch outlived its process"
echo "held fetches: ended by CancelIoEx (error 995) and by their process's exit"
