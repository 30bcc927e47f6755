#!/usr/bin/python3
"""A client of the automation interface in Python, written from
docs/automation.md alone: Debian's python3-dbus with the GLib main loop.

It drives regpollServer (activated by ProgID from a services folder; members
by name, by dispatch identifier and by position; NewData; release and the
process's end) and Tallybox (the shared Results, events to two clients, and
an object that this client serves and the store calls back while this
client's own call waits).

    python_client_test.py REGPOLLSERVER TALLYBOX REGPOLL_SIM

Each test runs its own dbus-daemon, whose environment has no display and no
window platform, as for a server that the bus starts outside a desktop
session.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)

PROGRAMS = {}

FACTORY = "org.automation.ClassFactory"
DISPATCH = "org.automation.Dispatch"
ERROR = "org.automation.Error"

# Kinds of Invoke
METHOD, GET, PUT, PUTREF = 1, 2, 4, 8
# Type codes of (qv)
EMPTY, I2, I4, R8, BSTR, DISPATCH_REF, BOOL = 0, 2, 3, 5, 8, 9, 11
OBJONLINE_IID = "{DFC78D59-442E-11D3-85BF-0060087360B5}"


def bus_name(prog_id):
    """"org.automation." and the ProgID in lower case, characters outside
    a-z, 0-9 and "_" as "_" and two lower-case hexadecimal digits."""
    elements = []
    for part in prog_id.lower().split("."):
        out = "".join(c if c.isascii() and (c.isalnum() or c == "_") else "_%02x" % (ord(c) & 0xFF) for c in part)
        if not out or out[0].isdigit():
            out = "_" + out
        elements.append(out)
    return "org.automation." + ".".join(elements)


class Ref:
    """An object reference: the unique name that serves it and its path."""

    def __init__(self, bus, path):
        self.bus, self.path = str(bus), str(path)

    def __eq__(self, other):
        return isinstance(other, Ref) and (self.bus, self.path) == (other.bus, other.path)

    def __repr__(self):
        return "Ref(%s, %s)" % (self.bus, self.path)


def value(v):
    """A Python value as the (qv) of the wire contract."""
    if v is None:
        code, payload = EMPTY, dbus.Byte(0, variant_level=1)
    elif isinstance(v, bool):
        code, payload = BOOL, dbus.Boolean(v, variant_level=1)
    elif isinstance(v, int):
        code, payload = I4, dbus.Int32(v, variant_level=1)
    elif isinstance(v, float):
        code, payload = R8, dbus.Double(v, variant_level=1)
    elif isinstance(v, str):
        code, payload = BSTR, dbus.String(v, variant_level=1)
    elif isinstance(v, Ref):
        code = DISPATCH_REF
        payload = dbus.Struct((v.bus, dbus.ObjectPath(v.path)), signature="so", variant_level=1)
    else:
        raise TypeError(v)
    return dbus.Struct((dbus.UInt16(code), payload), signature="qv")


def values(vs):
    return dbus.Array([value(v) for v in vs], signature="(qv)")


def python(qv):
    """A (qv) as a Python value."""
    code, payload = int(qv[0]), qv[1]
    if code in (0, 1):
        return None
    if code == DISPATCH_REF:
        return Ref(payload[0], payload[1]) if payload[0] else None
    if code == BOOL:
        return bool(payload)
    if code in (I2, I4):
        return int(payload)
    if code in (4, R8):
        return float(payload)
    if code == BSTR:
        return str(payload)
    return payload


class AutomationError(Exception):
    def __init__(self, number, source, description):
        super().__init__("%d %s: %s" % (number, source, description))
        self.number, self.source, self.description = number, source, description


def automation_error(error):
    """The automation error of a D-Bus error: number, source, description."""
    if error.get_dbus_name() == ERROR:
        number, source, description = error.get_dbus_message().split("\n", 2)
        return AutomationError(int(number), source, description)
    return error


def wait_until(condition, seconds=10.0):
    """Runs the GLib main loop until the condition holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        context.iteration(False)
        time.sleep(0.002)
    return True


class Client:
    """One client process's connection to the bus."""

    def __init__(self, address):
        self.bus = dbus.bus.BusConnection(address)

    def call(self, ref, method, signature="", args=(), interface=DISPATCH):
        try:
            return self.bus.call_blocking(ref.bus, ref.path, interface, method, signature, args, timeout=60)
        except dbus.DBusException as e:
            raise automation_error(e) from None

    def create(self, prog_id):
        """Creates an object; the bus starts its server when none runs. The
        reply's sender is the unique name that serves the object."""
        name = bus_name(prog_id)
        path = self.bus.call_blocking(name, "/", FACTORY, "CreateObject", "s", (prog_id,), timeout=60)
        return Ref(self.bus.get_name_owner(name), path)

    def invoke_by_name(self, ref, name, kinds, args=()):
        result, back = self.call(ref, "InvokeByName", "sqa(qv)", (name, dbus.UInt16(kinds), values(args)))
        return python(result), [python(v) for v in back]

    def invoke(self, ref, disp_id, kinds, args=()):
        result, back = self.call(ref, "Invoke", "iqa(qv)", (disp_id, dbus.UInt16(kinds), values(args)))
        return python(result), [python(v) for v in back]

    def call_by_position(self, ref, iid, position, args=()):
        result, back = self.call(ref, "CallByPosition", "sia(qv)", (iid, position, values(args)))
        return python(result), [python(v) for v in back]

    def get(self, ref, name, *args):
        return self.invoke_by_name(ref, name, GET, args)[0]

    def release(self, ref):
        self.call(ref, "Release")

    def on_event(self, ref, interface, name, handler):
        return self.bus.add_signal_receiver(handler, signal_name=name, dbus_interface=interface,
                                            bus_name=ref.bus, path=ref.path)


class PrivateBus:
    """A dbus-daemon of its own with a services folder, and program folders."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="pyclient-")
        self.data = os.path.join(self.dir, "data")
        self.services = os.path.join(self.data, "dbus-1", "services")
        os.makedirs(self.services)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        self.env["XDG_DATA_HOME"] = self.data
        self.daemon = None
        self.address = None

    def install(self, program, files=None):
        """A program folder with a copy of the program, registered with
        --regserver into this bus's services folder."""
        folder = tempfile.mkdtemp(dir=self.dir)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)
        for name, content in (files or {}).items():
            with open(os.path.join(folder, name), "w", newline="") as f:
                f.write(content)
        subprocess.run([copy, "--regserver"], env=self.env, check=True, timeout=60)
        return folder

    def start(self):
        config = os.path.join(self.dir, "session.conf")
        socket = os.path.join(self.dir, "bus")
        self.address = "unix:path=" + socket
        with open(config, "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>%s</listen><servicedir>%s</servicedir>
<limit name="service_start_timeout">30000</limit>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>""" % (self.address, self.services))
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"],
                                       env=self.env, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.01)

    def close(self):
        if self.daemon:
            self.daemon.terminate()
            self.daemon.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def ended(pid):
    """True once the process has ended (a zombie that its parent, the bus,
    has not reaped yet has ended too)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def process_of(client, unique_name):
    return int(client.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetConnectionUnixProcessID", "s", (unique_name,)))


SDFILE = ("\"Tank 1\":1:T1:REGPOLL:3:1:100:0.01:0.5:UN:0:0:1001:0\r\n"
          "\"Tank 1\":1:T1:REGPOLL:3:1:101:0.1:0:TA:0:0:1001:0\r\n"
          "\"Tank 2\":1:T2:REGPOLL:16:1:200:0.5:0.5:un:0:0:1003:0\r\n")
REGPOLL_INI = "# test\n9600\n1\n8\n1\nN\n300\n50\n3\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n"


class Regpoll(unittest.TestCase):
    def setUp(self):
        self.bus = PrivateBus()
        self.folder = self.bus.install(PROGRAMS["regpoll"], {"Sdfile.1": SDFILE, "regpoll.ini": REGPOLL_INI,
                                                             "sim.conf": "slave 1\nreg 1 100 1234\nreg 1 101 200\n"})
        os.makedirs(os.path.join(self.folder, "ports"))
        self.sim = subprocess.Popen([PROGRAMS["sim"], "--config", os.path.join(self.folder, "sim.conf"),
                                     "--slave", "1", "--link", os.path.join(self.folder, "ports", "COM1")],
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(os.path.join(self.folder, "ports", "COM1")))
        self.bus.start()

    def tearDown(self):
        self.sim.kill()
        self.sim.wait()
        self.bus.close()

    def test_activation_bindings_events_release_and_end(self):
        client = Client(self.bus.address)
        connector = client.create("GAUGEWAY.Connector")  # ProgIDs are case-insensitive
        online = client.get(connector, "GetOnlineObj")
        self.assertEqual(online.bus, connector.bus)
        pid = process_of(client, connector.bus)

        events = []
        client.on_event(online, "org.automation.Gaugeway.__objOnline", "NewData", lambda: events.append(1))
        client.invoke_by_name(online, "StartOnline", METHOD)
        self.assertTrue(wait_until(lambda: len(events) >= 2))

        # By name, any case; by dispatch identifier; by position: one answer.
        by_name, back = client.invoke_by_name(online, "ullage", GET | METHOD, [1001])
        self.assertAlmostEqual(by_name, 12.84)
        self.assertEqual(back, [1001])  # the CompID is by reference and comes back
        disp_id = int(client.call(online, "GetIDsOfNames", "s", ("Ullage",)))
        self.assertEqual(disp_id, 0x680300EB)
        self.assertAlmostEqual(client.invoke(online, disp_id, GET, [1001])[0], 12.84)
        self.assertAlmostEqual(client.call_by_position(online, OBJONLINE_IID, 6, [1001])[0], 12.84)
        self.assertAlmostEqual(client.get(online, "TempAverage", 1001), 20.0)
        # The typed interface, natural types.
        self.assertAlmostEqual(float(client.call(online, "get_Ullage", "i", (1001,),
                                                 interface="org.automation.Gaugeway._objOnline")[0]), 12.84)
        # A put takes the new value last; what a client puts goes out, the get reads what came in.
        client.invoke_by_name(online, "Ullage", PUT, [1003, 12.75])
        self.assertEqual(client.get(online, "WritableUllage", 1003), True)
        # Errors carry number, source and description.
        with self.assertRaises(AutomationError) as error:
            client.get(online, "ErrorUllage", 12)
        self.assertEqual(error.exception.number, 9)
        with self.assertRaises(AutomationError) as error:
            client.call_by_position(online, "{00000000-0000-0000-0000-000000000000}", 2)
        self.assertEqual(error.exception.number, 430)
        with self.assertRaises(AutomationError) as error:
            client.invoke_by_name(online, "NoSuchMember", METHOD)
        self.assertEqual(error.exception.number, 438)

        # Letting go of the Connector first unloads the window: its closing
        # lines are written and the process ends, though objOnline is held.
        client.release(connector)
        self.assertTrue(wait_until(lambda: ended(pid)))
        with open(os.path.join(self.folder, "Logs", "regpollServer.log"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertTrue(lines[-2].endswith(" : Closing comport # 1"), lines[-3:])
        self.assertTrue(lines[-1].endswith(" : Closing online program"))


class Predicted(dbus.service.Object):
    """An object this client serves: the loading program's predicted
    equilibrium, read by the results store by name (kinds 3)."""

    VALUES = {"draftfwd": 7.1, "draftmid": 7.3, "draftaft": 7.5, "trim": 0.4, "heel": 1.2, "gmcorrected": 2.25,
              "gzmaxarm": 0.8, "gzmaxdeg": 35.0, "deadweight": 12000.0}

    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.refs = []
        self.reads = []

    @dbus.service.method(DISPATCH, in_signature="sqa(qv)", out_signature="(qv)a(qv)")
    def InvokeByName(self, name, kinds, args):
        self.reads.append((str(name), int(kinds)))
        key = str(name).lower()
        if key not in self.VALUES:
            raise dbus.DBusException("438\nPredicted\nObject doesn't support this property or method", name=ERROR)
        return value(self.VALUES[key]), dbus.Array([], signature="(qv)")

    @dbus.service.method(DISPATCH, sender_keyword="sender")
    def AddRef(self, sender=None):
        self.refs.append(("AddRef", str(sender)))

    @dbus.service.method(DISPATCH, sender_keyword="sender")
    def Release(self, sender=None):
        self.refs.append(("Release", str(sender)))


class Tallybox(unittest.TestCase):
    def setUp(self):
        self.bus = PrivateBus()
        self.folder = self.bus.install(PROGRAMS["tallybox"])
        self.bus.start()

    def tearDown(self):
        self.bus.close()

    def results(self, client):
        res_main = client.create("Tallybox.ResMain")
        return res_main, client.get(res_main, "ResObj")

    def test_shared_results_events_and_calls_back_into_the_caller(self):
        first, second = Client(self.bus.address), Client(self.bus.address)
        _, results = self.results(first)
        _, other = self.results(second)
        self.assertEqual(results, other)  # one shared object for every client

        first.invoke_by_name(results, "VesselName", PUT, ["Python Star"])
        self.assertEqual(second.get(other, "VesselName"), "Python Star")
        self.assertEqual(second.get(other, "TDUllage"), -987654321.0)

        heard = {"first": 0, "second": 0}
        stab = "org.automation.Tallybox.__Results"
        first.on_event(results, stab, "NewStabResults", lambda: heard.__setitem__("first", heard["first"] + 1))
        second.on_event(other, stab, "NewStabResults", lambda: heard.__setitem__("second", heard["second"] + 1))
        first.invoke_by_name(results, "SendEventNewStabResults", METHOD)
        self.assertTrue(wait_until(lambda: heard == {"first": 1, "second": 1}), heard)

        # An object served here: the store takes a reference on it (AddRef,
        # without waiting), so a plain blocking put does not wait for us.
        predicted = Predicted(first.bus, "/Predicted/1")
        first.invoke_by_name(results, "PredObjectPointer", PUT, [Ref(first.bus.get_unique_name(), "/Predicted/1")])
        self.assertTrue(wait_until(lambda: ("AddRef", results.bus) in predicted.refs), predicted.refs)

        # CreateXMLStabResults reads the object's members while our call
        # waits: the call is made without blocking, and the main loop serves
        # the store's calls meanwhile.
        result_file = os.path.join(self.folder, "result.txt")
        done = {}
        first.bus.call_async(results.bus, results.path, DISPATCH, "InvokeByName", "sqa(qv)",
                             ("CreateXMLStabResults", dbus.UInt16(METHOD), values([result_file, True, False])),
                             lambda result, back: done.setdefault("back", [python(v) for v in back]),
                             lambda error: done.setdefault("error", error), timeout=60)
        self.assertTrue(wait_until(lambda: done, 30))
        self.assertNotIn("error", done)
        self.assertEqual(done["back"][0], result_file)
        self.assertIn(("DraftFwd", METHOD | GET), predicted.reads)
        with open(result_file, encoding="utf-8") as f:
            xml = f.read()
        self.assertIn("<FDF>7.10 m</FDF>", xml)
        self.assertIn("<SHIPNAME>Python Star</SHIPNAME>", xml)

        # The store lets go of the object when the property is emptied.
        first.invoke_by_name(results, "PredObjectPointer", PUT, [None])
        self.assertTrue(wait_until(lambda: ("Release", results.bus) in predicted.refs), predicted.refs)


if __name__ == "__main__":
    PROGRAMS["regpoll"], PROGRAMS["tallybox"], PROGRAMS["sim"] = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
