#!/usr/bin/python3
# A test executive as a line PC runs it: PyVISA with the pyvisa-py backend over a raw socket.
# One step per call; what it read goes to stdout as JSON for the test to judge.
import json
import sys

import pyvisa


def connect(port):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port)
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    inst.timeout = 10000
    return inst


def errors(inst):
    out = []
    while True:
        e = inst.query("SYST:ERR?")
        if e.startswith("0,"):
            return out
        out.append(e)


def main():
    port, step = int(sys.argv[1]), sys.argv[2]
    inst = connect(port)
    r = {}
    if step == "identify":
        r["idn"] = inst.query("*IDN?")
        r["version"] = inst.query("SYST:VERS?")
        r["tst"] = inst.query("*TST?")
    elif step == "errors":
        r["answers"] = []
        for line in sys.argv[3:]:
            inst.write(line)
            r["answers"].append(inst.query("SYST:ERR?"))
        r["esr"] = inst.query("*ESR?")
        r["stb"] = inst.query("*STB?")
    elif step == "local":
        # Not in remote: a start is refused with the gate's reason.
        inst.write("INIT")
        r["errors"] = errors(inst)
    elif step == "configure":
        inst.write("SYST:REM")
        inst.write("CONF:VOLT:RANG 3;:CONF:CURR:RANG 6;:CONF:ELEM 1;:VOLT:MODE AUTO")
        r["settings"] = inst.query("ELEM?;:CURR:RANG?;:VOLT:RANG?;MODE?;LIM?")
        r["remote"] = inst.query("SYST:REM?")
        r["errors"] = errors(inst)
    elif step == "series":
        inst.write("INIT")
        inst.timeout = 180000
        r["opc"] = inst.query("*OPC?")
        inst.timeout = 10000
        r["errors"] = errors(inst)
        r["verdict"] = inst.query("FETC:VERD?")
        r["figures"] = inst.query("FETC:FIG?")
        r["units"] = inst.query("FETC:CURV:UNIT?")
        r["points"] = int(inst.query("FETC:CURV:POIN?"))
        r["ascii"] = inst.query_ascii_values("FETC:CURV?")
        inst.write("FORM REAL,64")
        r["binary"] = inst.query_binary_values("FETC:CURV?", datatype="d", is_big_endian=False)
        inst.write("FORM ASC")
        inst.write("MMEM:STOR")
        r["stored"] = inst.query("*OPC?")
        r["row"] = inst.query("FETC:ROW?")
        r["errors"] += errors(inst)
    elif step == "start":
        # Starts and returns at once: the series runs while the operator acts.
        inst.write("INIT")
        r["opc"] = inst.query("*OPC?") if len(sys.argv) > 3 else ""
        r["measuring"] = inst.query("STAT:MEAS?")
        r["errors"] = errors(inst)
    elif step == "abort":
        # Started and stopped at once, whether or not the unit had begun: *OPC? answers.
        inst.write("INIT;ABOR")
        r["opc"] = inst.query("*OPC?")
        r["errors"] = errors(inst)
    elif step == "query":
        r["answer"] = inst.query(sys.argv[3])
    inst.close()
    print(json.dumps(r))


if __name__ == "__main__":
    main()
