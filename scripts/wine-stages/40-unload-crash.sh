# A stage of scripts/wine-check (sourced in name order): the module unloaded; crash reports of the
# main thread, a sink and a stack overflow.
run wine com_client.exe unload "$app\\kestrix.dll"
unloaded=$(output)
[ "$unloaded" = $'DllCanUnloadNow 0x00000000\nFreeLibrary 1' ] || fail "unload: '$unloaded'"
echo "unloaded: DllCanUnloadNow S_OK"

run wine com_client.exe crash "$app\\kestrix.dll"
report="$work/app/com_client.RPT"
[ -f "$report" ] || fail "no crash report beside the executable"
text=$(tr -d '\r' <"$report")
grep -qE '^[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' <<<"$text" || fail "no date line"
grep -qx 'Exception code: C0000005 ACCESS_VIOLATION' <<<"$text" || fail "no exception line"
grep -qE "^Fault address:  [0-9A-F]{8} 01:[0-9A-F]{8} .*com_client\\.exe$" <<<"$text" ||
  fail "fault line does not name the module's first section"
grep -qx 'Address   Frame     Logical addr  Module' <<<"$text" || fail "no call stack"
echo "crash report: $(grep '^Fault address' <<<"$text")"

# A sink that faults on the worker thread: the access violation ends the process (status: the
# code's low byte), and the stack walks from the sink through the module's worker.
run wine sink_client.exe sinkfault
[ "$status" = 5 ] || fail "the faulting sink's process ended with status $status"
report="$work/app/sink_client.RPT"
[ -f "$report" ] || fail "no crash report of the faulting sink"
stack=$(tr -d '\r' <"$report" | sed -n '/^Address   Frame     Logical addr  Module$/,/^$/p')
frame='^[0-9A-F]{8}  [0-9A-F]{8}  [0-9A-F]{4}:[0-9A-F]{8} '
grep -qE "$frame.*\\\\sink_client\\.exe$" <<<"$stack" || fail "no frame of the sink: $stack"
inside=$(grep -E "$frame.*\\\\kestrix\\.dll$" <<<"$stack" | head -1)
[ -n "$inside" ] || fail "no frame in kestrix.dll: $stack"
# A logical address is the module's: address - offset - the section's RVA (0x1000 for the
# first) is the module's base, which is 64 KiB aligned.
read -r address _ logical _ <<<"$inside"
[ "${logical%%:*}" = 0001 ] && (( (0x$address - 0x${logical#*:} - 0x1000) % 0x10000 == 0 )) ||
  fail "the frame's logical address is not kestrix.dll's: $inside"
echo "sink fault on the worker: $inside"

# A stack overflow on a thread made like the callback worker
# (CreateThread, 4096 bytes). The guard page raises STACK_OVERFLOW with about a page of stack
# left; the report must still be whole, ending in a complete call-stack line.
cp build-mingw/bin/overflow_client.exe "$work/app/"
run wine overflow_client.exe "$app\\kestrix.dll"
report="$work/app/overflow_client.RPT"
[ -f "$report" ] || fail "no crash report after a stack overflow on a worker-shaped thread"
text=$(tr -d '\r' <"$report")
grep -qx 'Exception code: C00000FD STACK_OVERFLOW' <<<"$text" || fail "no stack overflow line"
grep -qE "^[0-9A-F]{8}  [0-9A-F]{8}  0001:[0-9A-F]{8} .*overflow_client\\.exe$" <<<"$text" ||
  fail "the overflow's call stack does not name the client's code"
[ "$(tail -c 1 "$report" | od -An -c | tr -d ' ')" = '\n' ] || fail "the overflow's report is cut short"
echo "stack overflow report: $(grep -c '^[0-9A-F]\{8\}  ' <<<"$text") call-stack lines"
