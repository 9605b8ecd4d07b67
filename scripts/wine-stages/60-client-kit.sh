# A stage of scripts/wine-check (sourced in name order): what a client developer gets. The
# examples run against the registered server and the driver; the type library matches the
# header and calls the server; the images carry the build's version.
# What the driver holds before them (an earlier stage's crashed client may still hold some):
# the examples leave it as they found it.
holds() { run wine com_client.exe driver; output | grep -oE "^driver: [0-9]+ live ids, [0-9]+ registrations, [0-9]+ held fetches"; }
before=$(holds)
cp build-mingw/bin/walk_tree.exe build-mingw/bin/mixer_line.exe build-mingw/bin/window_sink.exe \
  "$work/app/"
walked() {  # what walk_tree prints of the substitute driver's adapter
  local d i
  for d in device0 device1; do
    printf '%s\n' "$d" "$d.featureset" "$d.mixer"
    for i in 0 1 2 3; do echo "$d.mixer.line$i"; done
    printf '%s\n' "$d.profile" "$d.remote" "$d.corvel" "$d.unitmgr" "$d.channelmgr"
  done
}
run wine walk_tree.exe
[ "$status" = 0 ] && [ "$(output)" = "$(walked)" ] ||
  fail "example walk_tree (status $status): $(diff <(walked) <(output))"
echo "example walk_tree: $(output | wc -l) objects"

run wine mixer_line.exe 0x2345
[ "$status" = 0 ] && output | grep -qx "set 0x00002345, read back 0x00002345" &&
  output | grep -qx "event {1, 0} context 7" || fail "example mixer_line (status $status): $(output)"
echo "example mixer_line: $(output | tr '\n' ';')"

run wine window_sink.exe
[ "$status" = 0 ] && output | grep -qx "window thread (the main thread): event {1, 0}" ||
  fail "example window_sink (status $status): $(output) $(tr -d '\r' <"$work/err")"
echo "example window_sink: $(output)"

# The apartments the threading guide describes: an STA client creates the class; an MTA
# client's CoCreateInstance and marshalling to another apartment get E_NOINTERFACE.
cp build-mingw/bin/apartment_check.exe "$work/app/"
run wine apartment_check.exe
apartments=$'CoMarshalInterThreadInterfaceInStream 0x80004002\nSTA CoCreateInstance 0x00000000\nMTA CoCreateInstance 0x80004002'
[ "$status" = 0 ] && [ "$(output)" = "$apartments" ] || fail "apartments (status $status): $(output)"
echo "apartments: STA creates; MTA creation and marshalling answer E_NOINTERFACE"

# The type library, loaded without registering it, against the header and the real server.
cp build-mingw/bin/kestrix.tlb build-mingw/bin/typelib_check.exe "$work/app/"
run wine typelib_check.exe "$app\\kestrix.tlb"
[ "$status" = 0 ] && [ "$(output | grep -c ': matches the header (')" = 13 ] ||
  fail "kestrix.tlb (status $status): $(output)"
echo "kestrix.tlb: 13 interfaces match the header; one method of each called through DispCallFunc"
output | sed 's/^/  /'

[ "$(holds)" = "$before" ] ||
  fail "the examples left references or registrations in the driver: $(output), before: $before"

# One version in every shipped image, the one the build states.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-mingw/CMakeCache.txt)
full=$(echo "$version.0.0.0" | cut -d. -f1-4)
cp build-mingw/bin/version_check.exe "$work/app/"
run wine version_check.exe kestrix.dll kxctl.exe \
  'C:\windows\system32\drivers\kestrix.sys'
expected=$(printf '%s\n' "kestrix.dll: kestrix.dll $full $full $full" \
  "kxctl.exe: kxctl.exe $full $full $full" \
  "C:\\windows\\system32\\drivers\\kestrix.sys: kestrix.sys $full $full $full")
[ "$status" = 0 ] && [ "$(output)" = "$expected" ] ||
  fail "version resources (status $status): $(output)"
echo "version resources: $full in kestrix.dll, kxctl.exe and kestrix.sys"
