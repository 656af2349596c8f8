#!/usr/bin/env bash
# End to end at the simulator's fastest pulse rate: vrt900 against vrt900-sim for a given time
# with a series running below the limits. Prints the records the simulator made ready, the
# program's CPU (from /proc) and, as the floor, the CPU of the idle program (no series) before.
#   bench/endtoend/run_series.sh [build-dir] [seconds] [Sleep_or_Waitmues: 0, 1 or default]
# IDLE_SECS sets the idle span (default: the same seconds). "default" leaves the key out of the
# INI, so the program runs with its defaults.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
secs=${2:-60}
wait_mode=${3:-0}
idle_secs=${IDLE_SECS:-$secs}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
run=$work/run
mkdir -p "$work/VRT/Config"
threads=""
[ "$wait_mode" = default ] || threads="[THREADS]\r\nSleep_or_Waitmues=$wait_mode\r\n"
printf "[MESSGERAET]\r\nPort=%s/messgeraet\r\n[BEDIENPANEL]\r\nPort=%s/bedienpanel\r\n[PROGRAMM]\r\nDAktiv=0\r\n$threads" "$run" "$run" > "$work/VRT/Config/TALVEK.INI"
"$build/sim/vrt900-sim" --run-dir "$run" > "$work/sim.log" 2>&1 &
for _ in $(seq 100); do grep -q '^ready' "$work/sim.log" && break; sleep 0.1; done
ctl() { python3 -c 'import socket,sys
s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall((sys.argv[2]+"\n").encode()); d=b""
while not d.endswith(b"\n"):
    c=s.recv(65536)
    if not c: break
    d+=c
print(d.decode().strip())' "$run/control" "$*"; }
(cd "$work/VRT" && TMPDIR=$work QT_QPA_PLATFORM=offscreen VRT900_SIM_DIR=$run \
  LD_LIBRARY_PATH=$build/sim exec "$build/src/app/vrt900") > "$work/program.log" 2>&1 &
prog=$!
load=$(cut -d' ' -f1-3 /proc/loadavg)
for _ in $(seq 100); do ctl events | grep -q '"text":"A"' && break; sleep 0.2; done
cpu() { awk '{print $14+$15}' /proc/$prog/stat; }
tck=$(getconf CLK_TCK)
sleep 2 # start-up done
c0=$(cpu); sleep "$idle_secs"; c1=$(cpu)
idle=$(( c1 - c0 ))
ctl panel C+1 >/dev/null       # element "1 +"
sleep 1
ctl panel S >/dev/null         # start: manual setpoint, far below the limits
for _ in $(seq 50); do ctl status | grep -q '"measuring":true' && break; sleep 0.2; done
r0=$(ctl status | python3 -c 'import json,sys; print(json.load(sys.stdin)["records"])')
c0=$(cpu); sleep "$secs"; c1=$(cpu)
r1=$(ctl status | python3 -c 'import json,sys; print(json.load(sys.stdin)["records"])')
ctl panel S >/dev/null
busy=$(( c1 - c0 ))
echo "Sleep_or_Waitmues: $wait_mode; load average before: $load"
echo "series at the fastest rate for ${secs} s: $(( r1 - r0 )) records made ready ($(python3 -c "print(round(($r1-$r0)/$secs,1))")/s)"
echo "program CPU during the series: $(python3 -c "print(round(100*$busy/$tck/$secs,1))") % of one core"
echo "floor, program idle for ${idle_secs} s: $(python3 -c "print(round(100*$idle/$tck/$idle_secs,2))") % of one core"
