#!/usr/bin/env bash
# A report of every board over the command line: its model, its sensors and a pipe check.
#
# Each `hx` command opens the board anew; `-c DESIGN` loads a design in the same command as the
# transfer that needs it. Exit codes tell the script what happened: 0 done, 1 the board or the
# library failed (the message on standard error), 2 a usage error.
#
# Prints::
#
#     SIMA000001 HX-CD160 rev2: FPGA at 42.5, first bytes 00000000 01000000
#     SIMB000002 HX-BR35: no sensors, first bytes 00000000 01000000
#     SIMX000000: exit 1, hx: OpenBySerial: no board 'SIMX000000' to open; the boards there are 'SIMA000001', 'SIMB000002' [-8]
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'HXSIMBIT' > "$work/design.bit"

for serial in $(hx list | awk '{ print $1 }'); do
    model=$(hx info "$serial" | awk '$1 == "model_name" { $1 = ""; sub(/^ +/, ""); print }')
    fpga=$(hx sensors "$serial" | awk '$1 == "FPGA" { print "FPGA at " $3 }')
    words=$(hx pipe read "$serial" -c "$work/design.bit" 0xA1 8 -o - | od -An -tx1 | tr -d ' \n' | fold -w8 | paste -sd' ')
    echo "$serial $model: ${fpga:-no sensors}, first bytes $words"
done

status=0
message=$(hx info SIMX000000 2>&1 >/dev/null) || status=$?
echo "SIMX000000: exit $status, $message"
