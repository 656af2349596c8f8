#!/usr/bin/python3
"""A production shift through the real program: vrt900 against vrt900-sim (test unit, panel,
scanner line, the handler's I/O module), a throwaway PostgreSQL server as the results database,
the record archive on, the data folder on a small file system of its own. N elements go through as
the line runs them, each with its own ID (set by the remote client or scanned): started at the
panel (the scripted operator; the panel's F stores), by the remote client (which stores too), by
the handler's START or by a scan; a few tested again with their ID; starts that must be refused
provoked; their models varied, with faults on a schedule. At the end every element is accounted
for and the figures are printed.

    sudo bench/shift/shift.py --build build --elements 30            # the short run
    sudo bench/shift/shift.py --build build --elements 1000 --long   # about an hour

Exit status 0 when the accounting agrees, 1 when it does not (the reasons are printed). Runs as
root (mounts the data disk, runs the server and the program as the station's operator user).
"""
import argparse
import glob
import json
import os
import pwd
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

try:
    import h5py  # the accounting reads every archive; missing, a long run would end without it
except ImportError:
    sys.exit("h5py is missing for " + sys.executable + ": run it with /usr/bin/python3 "
             "(Debian's python3-h5py)")

OPERATOR = os.environ.get("VRT_RT_OPERATOR", "vrt900-operator")
TEST_NAME = "Schicht"
# The element models: every kind a line meets. "1+" is the element the scripted operator selects.
MODELS = {
    "pass": "varistor uref=1500 iref=1e-3 alpha=10",
    "low": "varistor uref=1100 iref=1e-3 alpha=10",  # another figure: U at 1 mA lower
    "soft": "varistor uref=1500 iref=1e-3 alpha=4",  # another curve than the reference's
    "open": "resistor r=1e11",
    "short": "resistor r=100",
}
ID_PATTERN = "S-[0-9]+-[0-9]+"
SILENT_MS = 5000  # the unit's silence, longer than the program's answer watch
# The refusals the driver provokes, as the log says them.
NO_ID = "Kein Start ohne Prüfling-ID: Prüfling scannen oder eingeben"
BAD_SCAN = "Die Prüfling-ID passt nicht zum eingestellten Muster"
LID_HANDLER = "START bei offener Verriegelung ignoriert"
LID_PANEL = "Verriegelung offen: kein Start"
ENDINGS = [".xls", ".crv", ".csv", ".jpg", "xy.jpg", "_kennwerte.ini", ".h5"]


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


def wait_for(cond, timeout, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(step)
    return cond()


def as_operator(cmd):
    return ["runuser", "-u", OPERATOR, "--"] + cmd


class Sim:
    def __init__(self, build, run_dir):
        self.run_dir = run_dir
        self.ev = []  # the events fetched since the driver last cleared them
        self.io_port = free_port()
        self.out = open(os.path.join(os.path.dirname(run_dir), "sim.log"), "w")
        self.p = subprocess.Popen([os.path.join(build, "sim", "vrt900-sim"), "--run-dir", run_dir,
                                   "--seed", "41", "--modbus-port", str(self.io_port)],
                                  stdout=self.out, stderr=subprocess.STDOUT)
        if not wait_for(lambda: os.path.exists(os.path.join(run_dir, "control")), 10):
            raise RuntimeError("simulator not ready")
        os.chmod(run_dir, 0o755)
        os.chmod(os.path.join(run_dir, "scope.shm"), 0o666)
        self.own_lines()

    def own_lines(self):
        # The operator opens the lines (a line plugged in again is a new pty).
        for name in ("messgeraet", "bedienpanel", "scanner"):
            link = os.path.join(self.run_dir, name)
            if os.path.exists(link):
                os.chown(os.path.realpath(link), pwd.getpwnam(OPERATOR).pw_uid, -1)

    def ctl(self, cmd):
        s = socket.socket(socket.AF_UNIX)
        s.connect(os.path.join(self.run_dir, "control"))
        s.sendall((cmd + "\n").encode())
        d = b""
        while not d.endswith(b"\n"):
            c = s.recv(1 << 20)
            if not c:
                break
            d += c
        s.close()
        return d.decode("latin-1").strip()

    def status(self):
        return json.loads(self.ctl("status"))

    def events(self):
        """Fetches the new events and keeps them with those since the last clear_events()."""
        new = json.loads(self.ctl("events"))
        self.ev += new
        return new

    def clear_events(self):
        self.ctl("events")
        self.ev = []

    def seen(self, kind, text):
        return any(e.get("kind") == kind and e.get("text") == text for e in self.ev)

    def outputs(self):
        """The I/O module's outputs as {"BEREIT": 0, ...}."""
        return {k: int(v) for k, v in (x.split("=") for x in self.ctl("io outputs").split())}

    def stop(self):
        self.p.terminate()
        self.p.wait(10)


class Remote:
    """The remote client (SCPI over TCP): sets each element's ID and runs a share of the series."""

    def __init__(self, port):
        self.port, self.s, self.buf = port, None, b""

    def _send(self, line):
        for attempt in (1, 2):  # a program started again is a new server: connect again
            try:
                if self.s is None:
                    self.s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                    self.buf = b""
                self.s.sendall((line + "\n").encode("latin-1"))
                return
            except OSError:
                self.close()
                if attempt == 2:
                    raise

    def ask(self, line, timeout=10):
        self._send(line)
        self.s.settimeout(timeout)
        while b"\n" not in self.buf:
            d = self.s.recv(65536)
            if not d:
                self.close()
                raise OSError("the remote connection closed")
            self.buf += d
        out, self.buf = self.buf.split(b"\n", 1)
        return out.decode("latin-1").strip()

    def do(self, *commands):
        """Sends each command and returns the errors they left (empty: none)."""
        for c in commands:
            self._send(c)
        errors = []
        while True:
            e = self.ask("SYST:ERR?")
            if e is None or e.startswith("0,"):
                return errors
            errors.append(e)

    def close(self):
        if self.s:
            self.s.close()
        self.s = None


class Pg:
    def __init__(self, folder):
        self.dir = folder
        self.sock = folder
        self.data = os.path.join(folder, "data")
        self.bin = sorted(glob.glob("/usr/lib/postgresql/*/bin/"))[-1]
        os.chown(folder, pwd.getpwnam(OPERATOR).pw_uid, pwd.getpwnam(OPERATOR).pw_gid)
        self.run("initdb", "-D", self.data, "-U", "vrt900", "-A", "trust", "-E", "UTF8",
                 "--no-locale", "--no-sync")
        self.start()
        self.run("createdb", "-h", self.sock, "-p", "5439", "-U", "vrt900", "schicht")

    def run(self, prog, *args):
        subprocess.run(as_operator([self.bin + prog] + list(args)), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self):
        self.run("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "server.log"), "-o",
                 f"-c listen_addresses='' -k {self.sock} -p 5439 -c fsync=off", "-w", "start")

    def stop(self):
        self.run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")

    def kill(self):
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            pid = int(f.readline())
        # The server's processes and then the postmaster, as a crash of the machine's server.
        for child in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{child}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        os.kill(int(child), signal.SIGKILL)
            except (OSError, ValueError, IndexError):
                pass
        os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not os.path.exists(f"/proc/{pid}"), 10)

    def sql(self, q):
        r = subprocess.run(as_operator([self.bin + "psql", "-h", self.sock, "-p", "5439", "-U",
                                        "vrt900", "-d", "schicht", "-tAc", q]),
                           capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else None

    def end(self):
        subprocess.run(as_operator([self.bin + "pg_ctl", "-D", self.data, "-m", "immediate",
                                    "-w", "stop"]), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


class Disk:
    """The data folder on a tmpfs of its own; fill() takes its room, make_room() gives it back."""

    def __init__(self, path, mb):
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={mb}m,mode=0777", "tmpfs", path],
                       check=True)
        self.path = path
        self.filler = os.path.join(path, ".filler")

    def fill(self):
        # Unbuffered: a buffered file's close would try the rest again and fail on the full disk.
        try:
            with open(self.filler, "ab", buffering=0) as f:
                while f.write(b"x" * 65536):
                    pass
        except OSError:
            pass
        try:
            with open(self.filler, "ab", buffering=0) as f:
                while f.write(b"x"):
                    pass
        except OSError:
            pass

    def leave_room(self, size):
        os.truncate(self.filler, max(0, os.path.getsize(self.filler) - size))

    def make_room(self):
        if os.path.exists(self.filler):
            os.remove(self.filler)

    def end(self):
        subprocess.run(["umount", "-l", self.path], check=False)


class Program:
    def __init__(self, build, station, sim_dir, tmp):
        self.build, self.station, self.sim_dir, self.tmp = build, station, sim_dir, tmp
        self.p = None
        self.starts = 0

    def start(self):
        env = dict(os.environ, VRT900_SIM_DIR=self.sim_dir, TMPDIR=self.tmp,
                   QT_QPA_PLATFORM="offscreen", LD_LIBRARY_PATH=os.path.join(self.build, "sim"),
                   HOME=pwd.getpwnam(OPERATOR).pw_dir)
        out = open(os.path.join(self.tmp, f"program{self.starts}.log"), "w")
        self.p = subprocess.Popen(as_operator([os.path.join(self.build, "src", "app", "vrt900")]),
                                  cwd=self.station, env=env, stdout=out, stderr=subprocess.STDOUT)
        self.starts += 1

    def pid(self):
        # runuser's child is the program.
        try:
            kids = open(f"/proc/{self.p.pid}/task/{self.p.pid}/children").read().split()
            return int(kids[0]) if kids else None
        except OSError:
            return None

    def kill9(self):
        pid = self.pid()
        os.kill(pid, signal.SIGKILL)
        self.p.wait(10)

    def end(self):
        pid = self.pid()
        if pid:
            os.kill(pid, signal.SIGTERM)
        try:
            self.p.wait(30)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


class Sampler(threading.Thread):
    def __init__(self, program):
        super().__init__(daemon=True)
        self.program, self.samples, self.stop_ = program, [], threading.Event()

    def run(self):
        while not self.stop_.wait(1.0):
            pid = self.program.pid()
            if not pid:
                continue
            try:
                st = dict(l.split(":", 1) for l in open(f"/proc/{pid}/status") if ":" in l)
                fds = len(os.listdir(f"/proc/{pid}/fd"))
                self.samples.append((time.monotonic(), self.program.starts,
                                     int(st["VmRSS"].split()[0]), fds, int(st["Threads"])))
            except (OSError, KeyError, ValueError):
                pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--elements", type=int, default=30)
    ap.add_argument("--long", action="store_true", help="faults spread over the run, outage 60 s")
    ap.add_argument("--outage", type=float, default=None, help="seconds the server stays down")
    ap.add_argument("--json", help="write the figures here")
    ap.add_argument("--keep", action="store_true", help="keep the work folder (its path is printed)")
    ap.add_argument("--disk-mb", type=int, default=None,
                    help="size of the data disk (default 64 MB, 3 MB an element beyond 20)")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    n = a.elements
    outage = a.outage if a.outage is not None else 60.0
    if os.geteuid() != 0:
        sys.exit("run as root: it mounts the data disk and runs the server as " + OPERATOR)

    # Ended from outside (SIGTERM): the clean-up below still runs.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    work = tempfile.mkdtemp(prefix="vrt-shift-")
    os.chmod(work, 0o755)
    station = os.path.join(work, "VRT")
    data = os.path.join(station, "Data")
    logdir = os.path.join(work, "Gemeinsame Dateien", "VRT900")
    for d in (os.path.join(station, "Config"), logdir, os.path.join(work, "pg"), os.path.join(work, "tmp")):
        os.makedirs(d, exist_ok=True)
    disk = Disk(data, a.disk_mb or max(64, 3 * (n + n // 15 + 1)))
    sim = pg = prog = sampler = None
    problems = []
    try:
        sim = Sim(build, os.path.join(work, "sim"))
        pg = Pg(os.path.join(work, "pg"))
        ini = ["[Messgeraet]", f"Port={sim.run_dir}/messgeraet", "[Bedienpanel]",
               f"Port={sim.run_dir}/bedienpanel", "[Threads]", "Sleep_or_Waitmues=0",
               "ProgPriority=3", "[Programm]", "FTastenbelegung=3", "Titeleingeben=false",
               "DAktiv=0", f"LetzterVersuchsPfad={data}/{TEST_NAME}", "LetzteVersuchsNr=1",
               "[Datenbank]", "Typ=postgresql", f"Host={pg.sock}", "Port=5439", "Name=schicht",
               "Benutzer=vrt900", "[Fernsteuerung]", "Aktiv=Ja", f"Port={free_port()}",
               "[PATH]", f"DataPath={data}",
               # The handler on the simulator's I/O module (default wiring), the serial scanner.
               "[Handler]", "Aktiv=Ja", "Adresse=127.0.0.1", f"Port={sim.io_port}",
               "[Scanner]", f"Port={sim.run_dir}/scanner",
               # Every ID of this shift's form; no start without one; a scan starts the series.
               "[Prüfling]", f"Muster={ID_PATTERN}", "ScanStartetMessung=Ja",
               "KeineMessungOhnePrüflingID=Ja",
               # A verdict for the handler's IO/NIO: U at Iref (half the current range) of a
               # passing element lies in these limits, the others' not.
               "[Kennwerte]", "UBeiIrefMin=1300 V", "UBeiIrefMax=1700 V"]
        with open(os.path.join(station, "Config", "TALVEK.INI"), "w", newline="",
                  encoding="cp1252") as f:
            f.write("\r\n".join(ini) + "\r\n")
        uid, gid = pwd.getpwnam(OPERATOR).pw_uid, pwd.getpwnam(OPERATOR).pw_gid
        for root, dirs, files in os.walk(work):
            if root.startswith(os.path.join(work, "pg")) or root.startswith(sim.run_dir):
                continue
            for x in dirs + files:
                os.lchown(os.path.join(root, x), uid, gid)
        os.chown(work, uid, gid)
        os.chown(data, uid, gid)

        remote = Remote(int(ini[ini.index("[Fernsteuerung]") + 2].split("=")[1]))
        prog = Program(build, station, sim.run_dir, os.path.join(work, "tmp"))
        os.chown(prog.tmp, uid, gid)

        def ready():
            # The program polls the unit ("A") once its ports are open.
            return any(e.get("kind") == "rx" and e.get("text") == "A"
                       for e in json.loads(sim.ctl("events")))

        def start_program():
            t = time.monotonic()
            prog.start()
            if not wait_for(ready, 60, 0.2):
                with open(os.path.join(prog.tmp, f"program{prog.starts - 1}.log"), errors="replace") as f:
                    print(f.read()[-3000:])
                print("\n".join(read_log(logdir)[-30:]))
                for name in ("messgeraet", "bedienpanel"):
                    pty = os.path.realpath(os.path.join(sim.run_dir, name))
                    for pid in filter(str.isdigit, os.listdir("/proc")):
                        try:
                            for fd in os.listdir(f"/proc/{pid}/fd"):
                                if os.readlink(f"/proc/{pid}/fd/{fd}") == pty:
                                    cmd = open(f"/proc/{pid}/cmdline").read().replace("\0", " ")
                                    print(f"{name} {pty} held by {pid}: {cmd}")
                        except OSError:
                            pass
                raise RuntimeError("program did not come up")
            time.sleep(1.0)  # its start-up questions and notices settle
            return time.monotonic() - t

        start_program()
        sampler = Sampler(prog)
        sampler.start()

        # The fault schedule: each once, spread over the run.
        names = ["db_stop", "kill", "unplug", "interlock", "silent", "db_kill", "io_cut",
                 "disk_full"]
        if n < 2 * len(names) + 2:
            sys.exit(f"at least {2 * len(names) + 2} elements: each fault once, apart")
        schedule = {2 + i * (n - 3) // len(names): f for i, f in enumerate(names)}
        # Every element once; one in 15 again with its ID once its first series is stored.
        jobs = [(k, again) for k in range(n) for again in (False, True) if not again or k % 15 == 7]
        line_pulled_at = None
        silent_pending = False
        db_back_at = db_down_since = None
        kinds = list(MODELS)
        acc = {"started": 0, "stored": 0, "interrupted": 0, "store_retried": 0, "remote": 0,
               "handler": 0, "scanner": 0, "retests": 0, "no_records": 0,
               "unit_error_reported": 0, "refusals_provoked": 0, "refusals_said": 0}
        element_ids = {}
        attempts = {}  # stem -> the attempt its row must carry
        lines_out = {}  # stem -> (model, the module's outputs at TESTENDE, cut short)

        def said(text):
            return sum(l.count(text) for l in read_log(logdir))

        def prepare(ident):
            """The panel's settings (and the ID) through the remote client, then local again."""
            return remote.do("SYST:REM", *([f'ELEM:ID "{ident}"'] if ident else []), "ELEM 1",
                             "CURR:RANG 6", "VOLT:RANG 3", "VOLT:MODE AUTO", "SYST:LOC")

        def provoke(what, text, action):
            """A start that must be refused: its reason logged once, nothing begun at the unit."""
            before = said(text)
            sim.clear_events()
            action()
            acc["refusals_provoked"] += 1
            if not wait_for(lambda: said(text) > before, 10, 0.1):
                problems.append(f"refusal {what}: {text!r} not in the log")
                return
            # A second saying, or a start after all, would come at once.
            time.sleep(1.5)
            sim.events()
            count = said(text) - before
            if count != 1 or sim.seen("rx", "O"):
                problems.append(f"refusal {what}: said {count} times, "
                                f"{'a' if sim.seen('rx', 'O') else 'no'} start at the unit")
            else:
                acc["refusals_said"] += 1
            log(f"refusal {what}: said {count} time(s)")

        def bereit():
            return wait_for(lambda: sim.outputs().get("BEREIT") == 1, 15, 0.05)

        def series_over(timeout, quiet):
            """TESTENDE (the handler follows every series), or with `quiet` the unit quiet 4 s
            after a start that never showed the handler a measuring unit (ended at once by its
            error). A series the handler started always ends with TESTENDE (n.i.O. when the
            unit never measured)."""
            busy = [time.monotonic()]

            def over():
                sim.events()
                if sim.seen("io", "TESTENDE 1"):
                    return "TESTENDE"
                if sim.status().get("measuring"):
                    busy[0] = time.monotonic()
                elif quiet and sim.seen("rx", "O") and time.monotonic() - busy[0] > 4:
                    return "quiet"
                return None
            return wait_for(over, timeout, 0.05)
        run_id = time.strftime("%H%M%S")
        per = {"series_s": [], "store_s": []}
        recovery = {}
        stored_stems = []
        t_shift = time.monotonic()
        for k, again in jobs:
            fault = None if again else schedule.get(k)
            if again and f"S-{run_id}-{k}" not in element_ids.values():
                log(f"element {k}: no stored series to test again")
                continue
            if db_back_at and time.monotonic() >= db_back_at:
                pg.start()
                recovery["db_stop_restart_s"] = round(time.monotonic() - db_down_since, 1)
                db_back_at = None
            if fault == "db_stop":
                pg.stop()
                db_down_since = time.monotonic()
                db_back_at = db_down_since + outage
                log("fault: database stopped")
            elif fault == "db_kill":
                pg.kill()
                log("fault: database killed")
                t = time.monotonic()
                pg.start()
                recovery["db_kill_restart_s"] = round(time.monotonic() - t, 1)
            elif fault == "unplug":
                t = time.monotonic()
                sim.ctl("fault unplug messgeraet 3000")
                log("fault: device line pulled for 3 s")
                wait_for(lambda: not os.path.exists(os.path.join(sim.run_dir, "messgeraet")), 5, 0.05)
                wait_for(lambda: os.path.exists(os.path.join(sim.run_dir, "messgeraet")), 10, 0.05)
                sim.own_lines()
                # Back when the next element's series runs at the unit.
                line_pulled_at = t
            elif fault == "io_cut":
                # The handler's module unreachable for a few seconds between two series: said
                # once, and once that it answers again; the next series starts as before.
                module = lambda: [l for l in read_log(logdir) if "E/A-Modul des Handlers" in l]
                b0 = len(module())
                t = time.monotonic()
                sim.ctl("io cut 3000")
                log("fault: handler's I/O module cut for 3 s")
                if not wait_for(lambda: any("antwortet wieder" in l for l in module()[b0:]), 30, 0.2):
                    problems.append("I/O module cut: its answering again not said in the log")
                recovery["io_cut_back_s"] = round(time.monotonic() - t, 1)
                new = module()[b0:]
                down = [l for l in new if "antwortet wieder" not in l]
                if len(down) != 1 or len(new) - len(down) != 1:
                    problems.append(f"I/O module cut said {len(down)} times, back {len(new) - len(down)} times: {new}")
                if not bereit():
                    problems.append("I/O module cut: BEREIT not back")

            # A series long enough to meet the full disk.
            kind = "pass" if fault in ("disk_full", "interlock") else kinds[k % len(kinds)]
            sim.ctl(f"dut 1+ {MODELS[kind]}")
            # Each element its own ID (a retest its first one's). A share of the elements is
            # started and stored by the remote client, a share started by the handler (START) or
            # by a scan of its ID (the scanner line); the others and the faults' run at the panel.
            ident = f"S-{run_id}-{k}"
            if again:
                way = "panel"
            elif fault == "interlock":
                way = "handler"
            elif fault or silent_pending or line_pulled_at:
                way = "panel"
            else:
                way = {1: "remote", 4: "remote", 0: "handler", 3: "scanner"}.get(k % 6, "panel")
            if k == 0 and not again:
                # A fresh program has no ID: the panel's start is refused.
                errors = prepare(None)
                provoke("panel start without an ID", NO_ID, lambda: sim.ctl("panel S"))
            if fault == "interlock":
                # The lid open at a start: refused at the handler's START and the panel's S. The
                # handler ready first (BEREIT): the last series' end handed over, so its START
                # meets the open lid and nothing else.
                if not bereit():
                    problems.append(f"element {k}: BEREIT not set before the lid was opened")
                sim.ctl("io interlock open")
                wait_for(lambda: sim.outputs().get("BEREIT") == 0, 5, 0.05)
                provoke("handler START, interlock open", LID_HANDLER, lambda: sim.ctl("io start"))
                provoke("panel start, interlock open", LID_PANEL, lambda: sim.ctl("panel S"))
                sim.ctl("io interlock close")
            if way in ("handler", "scanner"):
                errors = prepare(ident if way == "handler" else None)
            else:
                errors = remote.do("SYST:REM", f'ELEM:ID "{ident}"',
                                   *(["SYST:LOC"] if way == "panel" else []))
            if errors:
                problems.append(f"element {k}: the ID {ident} or the settings refused: {errors}")
            if way == "scanner" and k % 12 == 3:
                provoke("scan off the pattern", BAD_SCAN, lambda: sim.ctl(f"scan X{ident}"))
            sim.clear_events()
            line_out = None
            t0 = time.monotonic()
            acc["started"] += 1
            acc["retests"] += again
            if way in ("handler", "scanner"):
                acc[way] += 1
                if way == "handler":
                    if not bereit():
                        problems.append(f"element {k}: BEREIT not set for the handler's START")
                    sim.ctl("io start")
                else:
                    sim.ctl(f"scan {ident}")
                cut = False
                if fault == "interlock":
                    # The lid opened in the series: the unit stopped ("X") and the high voltage
                    # off, as after the kill; the handler says n.i.O.
                    wait_for(lambda: sim.status().get("measuring"), 30, 0.02)
                    time.sleep(0.5)
                    mark, lid = len(sim.ev), said("Verriegelung offen: Serie gestoppt")
                    t = time.monotonic()
                    sim.ctl("io interlock open")
                    log("fault: interlock opened in a handler series")
                    off = wait_for(lambda: (lambda s: not s["measuring"] and s["setpoint"] == 0)(sim.status()), 5, 0.02)
                    recovery["hv_off_after_interlock_s"] = round(time.monotonic() - t, 3)
                    sim.events()
                    if not off or not any(e.get("kind") == "rx" and e.get("text") == "X" for e in sim.ev[mark:]):
                        problems.append("interlock opened: unit not stopped (X, HV off) within 5 s")
                    if not wait_for(lambda: said("Verriegelung offen: Serie gestoppt") > lid, 10, 0.1):
                        problems.append("interlock opened: not said in the log")
                    cut = True
                how = series_over(120, quiet=way == "scanner")
                out = sim.outputs()
                if fault == "interlock":
                    if said("Verriegelung offen: Serie gestoppt") - lid != 1:
                        problems.append("interlock opened: said other than once")
                    sim.ctl("io interlock close")
                if how == "TESTENDE":
                    line_out = (kind, out, cut)
                elif how is None:
                    problems.append(f"element {k} ({way}): the series did not end ({how})")
                wait_for(lambda: not sim.status().get("measuring"), 30, 0.1)
                t1 = time.monotonic()
                per["series_s"].append(t1 - t0)
                before = set(os.listdir(data))
                sim.ctl("panel F")
            elif way == "remote":
                acc["remote"] += 1
                # What the scripted operator sets at the panel: element "1 +", "1 mA", "2 kV",
                # the autostart ramp (a program started again after a kill has lost them).
                errors = remote.do("ELEM 1", "CURR:RANG 6", "VOLT:RANG 3", "VOLT:MODE AUTO")
                # The unit's variac still runs down from the last series' limit (20 % of the
                # range a second): a start at once puts that voltage on the next element and the
                # unit reports its fault current. A line's cycle gives it that time; wait for it.
                wait_for(lambda: sim.status().get("peak_volts", 0) < 30, 10, 0.05)
                errors = errors or remote.do("INIT")
                done = remote.ask("*OPC?", 120) if not errors else None
                t1 = time.monotonic()
                per["series_s"].append(t1 - t0)
                if errors or done != "1":
                    problems.append(f"element {k}: remote series {errors or done}")
                before = set(os.listdir(data))
                errors = remote.do("MMEM:STOR", "SYST:LOC")
                if errors:
                    problems.append(f"element {k}: remote store {errors}")
            else:
                if sim.ctl("operator demo") != "ok":
                    problems.append(f"element {k}: demo refused")
                    continue
                if fault == "kill":
                    wait_for(lambda: sim.status().get("measuring"), 30, 0.05)
                    time.sleep(0.5)
                    t = time.monotonic()
                    prog.kill9()
                    remote.close()  # the next program is a new server
                    log("fault: program killed in the series")
                    off = wait_for(lambda: (lambda s: not s["measuring"] and s["setpoint"] == 0)(sim.status()), 5, 0.02)
                    recovery["hv_off_after_kill_s"] = round(time.monotonic() - t, 3)
                    if not off:
                        problems.append("HV not off at the unit within 5 s of the kill")
                    sim.ctl("operator stop")
                    # The killed program's lines are free again (their last close), as real ports.
                    start_program()
                    recovery["program_restart_s"] = round(time.monotonic() - t, 1)
                    found = wait_for(lambda: glob.glob(os.path.join(data, "Wiederhergestellt_*.h5")), 20)
                    if not found:
                        problems.append("no recovered archive after the kill")
                    # The program started again has no ID: the handler's START is refused.
                    prepare(None)
                    if not bereit():
                        problems.append("after the kill: BEREIT not set")
                    provoke("handler START without an ID", NO_ID, lambda: sim.ctl("io start"))
                    acc["interrupted"] += 1
                    continue
                if fault == "disk_full":
                    # The disk fills up while the series runs (the archive's spill file; a new
                    # series' file replaces the last one, so only after its start) and has room again
                    # when it has ended.
                    wait_for(lambda: sim.status().get("measuring"), 60, 0.02)
                    disk.fill()
                    log("fault: data disk full during the series")
                    if not wait_for(lambda: any("Archiv: Zwischendatei nicht" in l for l in read_log(logdir)), 60, 0.2):
                        problems.append("archive on a full disk: no message in the log")
                    wait_for(lambda: not sim.status().get("measuring"), 60, 0.1)
                    disk.make_room()
                if fault == "silent":
                    silent_pending = True
                if silent_pending and wait_for(lambda: sim.status().get("measuring"), 30, 0.02):
                    # The unit hangs in the series: nothing it is told arrives, it reports nothing.
                    # The program says so once, and once that it answers again; the series then
                    # ends with the unit stopped (and is stored as any other).
                    silent_pending = False
                    time.sleep(0.5)
                    said = lambda text: sum(l.count(text) for l in read_log(logdir))
                    before = said("antwortet nicht an"), said("antwortet wieder an")
                    sim.ctl(f"fault silent messgeraet {SILENT_MS}")
                    log(f"fault: unit silent for {SILENT_MS / 1000:g} s in the series")
                    if not wait_for(lambda: said("antwortet nicht an") > before[0], 30, 0.2):
                        problems.append("silent unit: not said in the log")
                    wait_for(lambda: not sim.status().get("silent"), SILENT_MS / 1000 + 10, 0.05)
                    t = time.monotonic()
                    if wait_for(lambda: not sim.status().get("measuring"), 60, 0.05):
                        recovery["silent_unit_stopped_after_s"] = round(time.monotonic() - t, 1)
                    else:
                        problems.append("silent unit: still measuring a minute after it answered again")
                    if not wait_for(lambda: said("antwortet wieder an") > before[1], 30, 0.2):
                        problems.append("silent unit: its answering again not said in the log")
                    if said("antwortet nicht an") - before[0] != 1:
                        problems.append(f"silent unit said {said('antwortet nicht an') - before[0]} times")
                elif silent_pending:
                    log(f"element {k}: no series to meet the silent unit, the next one will")
                if line_pulled_at:
                    if wait_for(lambda: sim.status().get("measuring"), 60, 0.05):
                        recovery["line_back_s"] = round(time.monotonic() - line_pulled_at, 1)
                    else:
                        problems.append("no series at the unit after the line came back")
                    line_pulled_at = None
                demo = wait_for(lambda: (lambda d: d if d == "done" or d.startswith("failed") else None)(
                    sim.status().get("demo", "")), 120, 0.1)
                wait_for(lambda: not sim.status().get("measuring"), 30, 0.1)
                t1 = time.monotonic()
                per["series_s"].append(t1 - t0)
                if demo != "done":
                    log(f"element {k} ({kind}): demo {demo}")
                before = set(os.listdir(data))
                if fault == "disk_full":
                    disk.fill()
                    log("fault: data disk full at the store")
                    sim.ctl("panel F")
                    told = wait_for(lambda: any("Kein Platz auf dem Datenträger: Messreihe" in l for l in read_log(logdir)), 30, 0.2)
                    if not told:
                        problems.append("store on a full disk: no message in the log")
                    t = time.monotonic()
                    disk.make_room()
                    acc["store_retried"] += 1
                    t1 = time.monotonic()
                sim.ctl("panel F")
            stem = wait_for(lambda: new_stem(data, before), 60, 0.1)
            if not stem:
                problems.append(f"element {k} ({kind}): nothing stored")
                continue
            # A series that ended before its first record (the unit's fault current at once) has
            # no points and no archive; every other has its .h5.
            ends = [e for e in ENDINGS if e != ".h5"]
            ok = wait_for(lambda: all(os.path.exists(os.path.join(data, stem + e)) for e in ends), 60, 0.1)
            if ok and curve_points(data, stem) == 0:
                acc["no_records"] += 1
                # Explained by the unit: it reported an error (the fault current) in the series.
                sim.events()
                if any(e.get("kind") == "tx" and e.get("text", "").startswith("ZE")
                       and e.get("text") != "ZE0" for e in sim.ev):
                    acc["unit_error_reported"] += 1
            elif ok:
                ok = wait_for(lambda: os.path.exists(os.path.join(data, stem + ".h5")), 60, 0.1)
            per["store_s"].append(time.monotonic() - t1)
            if fault == "disk_full":
                recovery["disk_full_store_after_room_s"] = round(time.monotonic() - t, 1)
            if not ok:
                missing = [e for e in ENDINGS if not os.path.exists(os.path.join(data, stem + e))
                           and (e != ".h5" or curve_points(data, stem))]
                problems.append(f"element {k}: {stem} lacks {missing}")
            acc["stored"] += 1
            stored_stems.append(stem)
            attempts[stem] = 1 + sum(i == ident for i in element_ids.values())
            element_ids[stem] = ident
            if line_out:
                lines_out[stem] = line_out
            if (k + 1) % 10 == 0:
                log(f"{k + 1} elements, {acc['stored']} stored")
        if db_back_at:
            wait_for(lambda: time.monotonic() >= db_back_at, outage + 1, 0.5)
            pg.start()
        shift_s = time.monotonic() - t_shift

        # The queue drains once the server is back.
        queue = os.path.join(station, "Config", "Ergebnisse_Warteschlange.sqlite")
        pending = wait_for(lambda: queue_rows(queue) == 0, 120, 1.0)
        sampler.stop_.set()
        prog.end()
        acc["rows"] = int(pg.sql("SELECT count(*) FROM results") or -1)
        acc["distinct_stems"] = int(pg.sql("SELECT count(DISTINCT stem) FROM results") or -1)
        acc["queue_left"] = queue_rows(queue)
        acc["h5"] = sum(os.path.exists(os.path.join(data, s + ".h5")) for s in stored_stems)
        acc["records"], acc["recovered_records"] = h5_records(data, stored_stems)
        acc["temp_files"] = len(glob.glob(os.path.join(data, "*.~vrtsave-*")))
        acc["spill_left"] = os.path.exists(os.path.join(data, "vrt900_archiv.spill"))
        lines = read_log(logdir)
        # Every refusal of these kinds in the log is one the driver provoked.
        acc["refusals_logged"] = sum(l.count(t) for l in lines
                                     for t in (NO_ID, BAD_SCAN, LID_HANDLER, LID_PANEL))
        acc["interrupted_logged"] = sum("wiederhergestellt" in l.lower() for l in lines)
        acc["remote_not_begun_logged"] = sum("keine Serie begonnen" in l for l in lines)

        # Each stored element's ID, exactly once, in its figures file, its archive and its row.
        id_rows = {}
        for r in (pg.sql("SELECT stem || '|' || element_id || '|' || attempt FROM results") or "").split("\n"):
            if r.count("|") == 2:
                stem, ident, attempt = r.split("|")
                id_rows[stem] = (ident, attempt)
        acc["ids_checked"] = 0
        for stem, ident in element_ids.items():
            where = []
            if figures_id(data, stem) != ident:
                where.append(f"_kennwerte.ini has {figures_id(data, stem)!r}")
            # No archive for a series without records; one that is there is this element's.
            has_h5 = os.path.exists(os.path.join(data, stem + ".h5"))
            if (has_h5 or curve_points(data, stem)) and h5_id(data, stem) != ident:
                where.append(f".h5 has {h5_id(data, stem)!r}")
            if id_rows.get(stem) != (ident, str(attempts[stem])):
                where.append(f"row has {id_rows.get(stem)!r}")
            if where:
                problems.append(f"{stem} (ID {ident}): " + ", ".join(where))
            else:
                acc["ids_checked"] += 1
        retested = [i for i in set(element_ids.values()) if list(element_ids.values()).count(i) > 1]
        if len(retested) != sum(attempts[s_] == 2 for s_ in attempts) or any(
                list(element_ids.values()).count(i) > 2 for i in retested):
            problems.append("an ID stored more often than its retests")
        acc["retests_stored"] = len(retested)
        if acc["retests_stored"] != acc["retests"]:
            problems.append(f"{acc['retests']} retests, {acc['retests_stored']} IDs stored twice")

        # The handler's lines at each TESTENDE: IO for a series whose row says i.O. (and the
        # model passes), NIO for every other, a series the interlock cut short n.i.O.; no class
        # (none is set).
        verdicts = dict(r.split("|", 1) for r in (pg.sql("SELECT stem || '|' || verdict FROM results") or "").split("\n") if "|" in r)
        acc["lines_checked"] = 0
        for stem, (model, out, cut) in lines_out.items():
            passed = verdicts.get(stem) == "i.O." and not cut
            want = {"IO": int(passed), "NIO": int(not passed),
                    **{f"KLASSE{i}": 0 for i in range(1, 5)}}
            got = {x: out.get(x) for x in want}
            if got != want or passed != (model == "pass" and not cut):
                problems.append(f"{stem} ({model}{', cut short' if cut else ''}, row "
                                f"{verdicts.get(stem)!r}): the handler's lines {got}")
            else:
                acc["lines_checked"] += 1
        if not lines_out:
            problems.append("no handler lines read")
        if acc["refusals_said"] != acc["refusals_provoked"] or acc["refusals_logged"] != acc["refusals_provoked"]:
            problems.append(f"refusals provoked {acc['refusals_provoked']}, said once "
                            f"{acc['refusals_said']}, in the log {acc['refusals_logged']}")

        # The accounting.
        if acc["stored"] + acc["interrupted"] != acc["started"]:
            problems.append("started != stored + interrupted")
        if acc["rows"] != acc["stored"] or acc["distinct_stems"] != acc["rows"]:
            problems.append(f"rows {acc['rows']} (distinct {acc['distinct_stems']}) for {acc['stored']} stored")
        stems = pg.sql("SELECT stem FROM results") or ""
        if sorted(stems.split()) != sorted(stored_stems):
            extra = sorted(set(stems.split()) - set(stored_stems))
            lacking = sorted(set(stored_stems) - set(stems.split()))
            problems.append(f"the rows' stems are not the stored series': rows without a stored "
                            f"series {extra}, stored series without a row {lacking}")
            for x in extra:
                print(x, pg.sql(f"SELECT * FROM results WHERE stem = '{x}'"))
        if acc["interrupted"] and not acc["recovered_records"]:
            problems.append("the recovered archive holds no records")
        if acc["no_records"] > acc["unit_error_reported"] + acc["remote_not_begun_logged"]:
            problems.append("a series without records that neither the unit's error nor the log explains")
        if acc["h5"] < acc["stored"] - acc["no_records"]:
            problems.append("an .h5 missing")
        if acc["queue_left"] or not pending:
            problems.append("rows left in the queue")
        if acc["temp_files"]:
            problems.append("temp files left")
        if acc["spill_left"]:
            problems.append("spill file left after a normal end")
        if acc["interrupted"] and acc["interrupted_logged"] < acc["interrupted"]:
            problems.append("an interrupted series not in the log")
        for f in names:
            if f not in schedule.values():
                problems.append(f"fault {f} not scheduled")
        if silent_pending:
            problems.append("the silent unit never met a series")

        figures = {"elements": n, "shift_s": round(shift_s, 1),
                   "elements_per_hour": round(n / shift_s * 3600),
                   "series_s_median": median(per["series_s"]), "store_s_median": median(per["store_s"]),
                   "accounting": acc, "recovery": recovery, "samples": summary(sampler.samples, n)}
        print(json.dumps(figures, indent=1))
        print("\n".join(f"{key:>24} {value}" for key, value in acc.items()))
        if a.json:
            with open(a.json, "w") as f:
                json.dump(figures, f, indent=1)
    finally:
        if sampler:
            sampler.stop_.set()
        for x in (prog, pg, sim):
            try:
                x and x.end() if x is not sim else (x and x.stop())
            except Exception as e:  # noqa: BLE001 - cleanup goes on
                print("cleanup:", e)
        if a.keep:
            subprocess.run(["cp", "-a", data, os.path.join(work, "Data-kept")], check=False)
            print("work folder kept:", work)
        disk.end()
        if not a.keep:
            subprocess.run(["rm", "-rf", work], check=False)
    for p in problems:
        print("PROBLEM:", p)
    print("accounting", "agrees" if not problems else "DOES NOT agree")
    return 1 if problems else 0


def free_port():
    with socket.socket() as x:
        x.bind(("127.0.0.1", 0))
        return x.getsockname()[1]


def new_stem(data, before):
    for f in sorted(set(os.listdir(data)) - before):
        if f.startswith(TEST_NAME + "_") and f.endswith(".crv"):
            return f[:-4]
    return None


def read_log(logdir):
    out = []
    for f in glob.glob(os.path.join(logdir, "*.Log")):
        with open(f, encoding="cp1252", errors="replace") as fh:
            out += fh.read().splitlines()  # CR LF: read as text, the CR is gone already
    return out


def queue_rows(path):
    if not os.path.exists(path):
        return 0
    try:
        c = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
        r = c.execute("SELECT count(*) FROM pending").fetchone()[0]
        c.close()
        return r
    except sqlite3.Error:
        return -1


def h5_records(data, stems):
    total = recovered = 0
    for s in stems:
        if not os.path.exists(os.path.join(data, s + ".h5")):
            continue
        with h5py.File(os.path.join(data, s + ".h5"), "r") as f:
            total += int(f.attrs["records"])
    for p in glob.glob(os.path.join(data, "Wiederhergestellt_*.h5")):
        with h5py.File(p, "r") as f:
            recovered += int(f.attrs["records"])
    return total, recovered


def curve_points(data, stem):
    """The points in the series' .csv (after the ID line and the column heads)."""
    try:
        with open(os.path.join(data, stem + ".csv"), encoding="cp1252") as f:
            lines = [x for x in f.read().splitlines() if x.strip()]
    except OSError:
        return None
    heads = [i for i, x in enumerate(lines) if x.startswith("U (")]
    return len(lines) - heads[0] - 1 if heads else None


def figures_id(data, stem):
    try:
        with open(os.path.join(data, stem + "_kennwerte.ini"), encoding="cp1252") as f:
            for line in f.read().splitlines():
                if line.startswith("Pruefling="):
                    return line.split("=", 1)[1]
    except OSError:
        pass
    return None


def h5_id(data, stem):
    try:
        with h5py.File(os.path.join(data, stem + ".h5"), "r") as f:
            v = f.attrs.get("element_id")
            return v.decode() if isinstance(v, bytes) else v
    except OSError:
        return None


def median(v):
    v = sorted(v)
    return round(v[len(v) // 2], 2) if v else None


def summary(samples, n):
    if not samples:
        return {}
    last_start = max(s[1] for s in samples)
    run = [s for s in samples if s[1] == last_start]  # after the last restart
    warm = run[len(run) // 5:] or run

    def fig(i):
        return {"start": run[0][i], "after_warmup": warm[0][i], "end": run[-1][i],
                "max_after_warmup": max(s[i] for s in warm)}
    # RSS at each tenth of the last run: a slow climb shows here, not in start and end alone.
    tenths = [run[min(len(run) - 1, len(run) * t // 10)][2] for t in range(11)]
    return {"count": len(samples), "rss_kb": fig(2), "fds": fig(3), "threads": fig(4),
            "rss_kb_by_tenth": tenths}


if __name__ == "__main__":
    sys.exit(main())
