# A stage of scripts/wine-check (sourced in name order): the server registered, and its clients
# without a driver.
run wine regsvr32 "$app\\kestrix.dll"
output | grep -q "Successfully registered" || fail "regsvr32 failed"
run wine reg query "HKCR\\CLSID\\$clsid\\InprocServer32"
server=$(output)
grep -qF "$app\\kestrix.dll" <<<"$server" || fail "InprocServer32 does not name the DLL: $server"
grep -q "ThreadingModel *REG_SZ *Apartment" <<<"$server" || fail "no Apartment threading model"
echo "registered: $app\\kestrix.dll"

run wine com_client.exe create
created=$(output)
[ "$created" = "CoCreateInstance 0x80040111" ] || fail "CoCreateInstance: '$created'"
echo "created without a driver: CLASS_E_CLASSNOTAVAILABLE"
run wine kxctl.exe tree
complaint=$(tr -d '\r' <"$work/err")
[ "$status" = 1 ] && [ "$(wc -l <<<"$complaint")" = 1 ] &&
  grep -qx "kxctl: no adapter driver: .*" <<<"$complaint" ||
  fail "kxctl without a driver (status $status): $complaint"
echo "kxctl without a driver: $complaint"
