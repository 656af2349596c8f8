#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the station package,
# the fuzz targets (clang, libFuzzer) and the ThreadSanitizer build of the threaded system tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${VRT_JOBS:-$(nproc)}

scripts/deps

# A compiler cache, where the machine has one, only makes rebuilds faster; the result is the same.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== build (gcc, warnings as errors)"
cmake -S . -B build -G Ninja -DVRT_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"

echo "== print system: CUPS with a CUPS-PDF queue as the default printer (print tests)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
cups_pid=""
stop_cups() { if [ -n "$cups_pid" ]; then $SUDO kill "$cups_pid" 2>/dev/null || true; wait "$cups_pid" 2>/dev/null || true; fi; }
trap stop_cups EXIT
if ! lpstat -r 2>/dev/null | grep -qx "scheduler is running"; then
  $SUDO mkdir -p /run/cups
  $SUDO /usr/sbin/cupsd -f &
  cups_pid=$!
  for _ in $(seq 100); do
    lpstat -r 2>/dev/null | grep -qx "scheduler is running" && break
    sleep 0.1
  done
fi
lpstat -p PDF >/dev/null 2>&1 ||
  $SUDO lpadmin -p PDF -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -E 2>/dev/null
$SUDO lpadmin -d PDF
export VRT_CUPS_PDF=1

echo "== system bus, polkit and RealtimeKit (real-time priority for a normal user's thread)"
# Set up as the package sets up a station: the group vrt900-rt and its polkit rule; an operator
# in the group and a user outside it for the test of that right. polkitd and rtkit-daemon are
# started by the bus on the first call to them; the ones this script started are stopped at exit.
bus_pids=()
stop_bus() { for p in "${bus_pids[@]}"; do $SUDO kill "$p" 2>/dev/null || true; done; }
trap 'stop_bus; stop_cups' EXIT
bus_pid_of() { # service name -> the pid of its owner on the system bus
  dbus-send --system --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '{ print $2 }' || true
}
getent group vrt900-rt >/dev/null || $SUDO groupadd --system vrt900-rt
id vrt900-operator >/dev/null 2>&1 || $SUDO useradd --create-home --groups vrt900-rt vrt900-operator
id vrt900-outsider >/dev/null 2>&1 || $SUDO useradd --create-home vrt900-outsider
$SUDO install -D -m 644 packaging/vrt900-realtime.rules /etc/polkit-1/rules.d/60-vrt900-realtime.rules
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId \
  >/dev/null 2>&1; then
  $SUDO mkdir -p /run/dbus
  $SUDO rm -f /run/dbus/system_bus_socket /run/dbus/pid # left by a bus that died
  $SUDO dbus-uuidgen --ensure # a fresh container may have no machine id, which the bus needs
  bus_pids+=("$($SUDO dbus-daemon --system --fork --print-pid)")
fi
for service in org.freedesktop.PolicyKit1 org.freedesktop.RealtimeKit1; do
  running=$(bus_pid_of "$service")
  dbus-send --system --print-reply --dest="$service" / org.freedesktop.DBus.Peer.Ping >/dev/null ||
    echo "$service does not answer: scope.tst_realtimeuser will fail"
  [ -n "$running" ] || { p=$(bus_pid_of "$service"); [ -z "$p" ] || bus_pids+=("$p"); }
done
export VRT_RT_OPERATOR=vrt900-operator VRT_RT_OUTSIDER=vrt900-outsider

echo "== tests"
status=0
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 || status=1
exit $status
