#!/usr/bin/python3
"""Stand-ins for logind and NetworkManager on the test's private system bus.

    system_services.py logind|networkmanager

Owns the service's name on $DBUS_SYSTEM_BUS_ADDRESS, serves the few objects and properties the
host reads, and takes commands on standard input, one per line; says what happened on standard
output ("ready", "inhibit SENDER", "released", "ok").
  logind:          sleep true|false, shutdown true, active true|false, locked true|false
  networkmanager:  gateway ADDRESS, primary none|up, device-state N, gateway-type-wrong,
                   stall SECONDS (from its next property read, answers nothing for that long)
  both:            quit
"""
import os
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)


def say(line):
    print(line, flush=True)


class Objects:
    """Exported objects whose properties can change, with PropertiesChanged as D-Bus has it."""

    def __init__(self, xml):
        self.node = Gio.DBusNodeInfo.new_for_xml(xml)
        self.properties = {}  # (path, interface) -> {name: GLib.Variant}
        self.methods = {}
        self.stall_seconds = 0  # the next property read waits this long, holding every other answer

    def export(self, path, interface, properties):
        self.properties[(path, interface)] = properties
        bus.register_object(path, self.node.lookup_interface(interface), self.method_call, self.get_property, None)

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        self.methods[method](sender, parameters, invocation)

    def get_property(self, connection, sender, path, interface, name):
        # From the first read on, so that however slowly the reader starts, it meets the stall.
        if self.stall_seconds:
            time.sleep(self.stall_seconds)
            self.stall_seconds = 0
        return self.properties[(path, interface)][name]

    def change(self, path, interface, name, value):
        self.properties[(path, interface)][name] = value
        bus.emit_signal(None, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        GLib.Variant("(sa{sv}as)", (interface, {name: value}, [])))


LOGIND_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
    <signal name="PrepareForShutdown"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Active" type="b" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>
"""

SESSION = "/org/freedesktop/login1/session/_31"


def serve_logind():
    objects = Objects(LOGIND_XML)
    objects.export("/org/freedesktop/login1", "org.freedesktop.login1.Manager", {})
    objects.export(SESSION, "org.freedesktop.login1.Session",
                   {"Active": GLib.Variant("b", True), "LockedHint": GLib.Variant("b", False)})
    readers = []

    def inhibit(sender, parameters, invocation):
        what, who, why, mode = parameters.unpack()
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new_from_array([write_end])  # owns write_end from here on

        def closed(fd, condition):
            say("released")
            os.close(fd)
            return False

        readers.append(GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, read_end, GLib.IOCondition.HUP, closed))
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
        say(f"inhibit {sender} {what} {mode}")

    objects.methods = {
        "GetSessionByPID": lambda s, p, i: i.return_value(GLib.Variant("(o)", (SESSION,))),
        "GetSession": lambda s, p, i: i.return_value(GLib.Variant("(o)", (SESSION,))),
        "Inhibit": inhibit,
    }

    def command(words):
        if words[0] in ("sleep", "shutdown"):
            member = "PrepareForSleep" if words[0] == "sleep" else "PrepareForShutdown"
            bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", member,
                            GLib.Variant("(b)", (words[1] == "true",)))
        elif words[0] in ("active", "locked"):
            name = "Active" if words[0] == "active" else "LockedHint"
            objects.change(SESSION, "org.freedesktop.login1.Session", name, GLib.Variant("b", words[1] == "true"))
        else:
            return False
        return True

    return "org.freedesktop.login1", command


NM_XML = """
<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="PrimaryConnection" type="o" access="read"/>
    <property name="Devices" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Connection.Active">
    <property name="Devices" type="ao" access="read"/>
    <property name="Uuid" type="s" access="read"/>
    <property name="Ip4Config" type="o" access="read"/>
    <property name="Ip6Config" type="o" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Device">
    <property name="Interface" type="s" access="read"/>
    <property name="State" type="u" access="read"/>
    <property name="Ip4Config" type="o" access="read"/>
    <property name="Ip6Config" type="o" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.IP4Config">
    <property name="Gateway" type="s" access="read"/>
    <property name="AddressData" type="aa{sv}" access="read"/>
    <property name="NameserverData" type="aa{sv}" access="read"/>
    <property name="Searches" type="as" access="read"/>
  </interface>
</node>
"""

NM = "/org/freedesktop/NetworkManager"
ACTIVE = NM + "/ActiveConnection/1"
DEVICE = NM + "/Devices/1"
IP4 = NM + "/IP4Config/1"


def serve_networkmanager():
    objects = Objects(NM_XML)
    objects.export(NM, "org.freedesktop.NetworkManager",
                   {"PrimaryConnection": GLib.Variant("o", ACTIVE), "Devices": GLib.Variant("ao", [DEVICE])})
    objects.export(ACTIVE, "org.freedesktop.NetworkManager.Connection.Active",
                   {"Devices": GLib.Variant("ao", [DEVICE]), "Uuid": GLib.Variant("s", "5fe2a3c1-uuid"),
                    "Ip4Config": GLib.Variant("o", IP4), "Ip6Config": GLib.Variant("o", "/")})
    objects.export(DEVICE, "org.freedesktop.NetworkManager.Device",
                   {"Interface": GLib.Variant("s", "eth0"), "State": GLib.Variant("u", 100),
                    "Ip4Config": GLib.Variant("o", IP4), "Ip6Config": GLib.Variant("o", "/")})
    objects.export(IP4, "org.freedesktop.NetworkManager.IP4Config",
                   {"Gateway": GLib.Variant("s", "10.0.0.1"),
                    "AddressData": GLib.Variant("aa{sv}", [{"address": GLib.Variant("s", "10.0.0.5"),
                                                            "prefix": GLib.Variant("u", 24)}]),
                    "NameserverData": GLib.Variant("aa{sv}", [{"address": GLib.Variant("s", "10.0.0.53")}]),
                    "Searches": GLib.Variant("as", ["example.org"])})

    def command(words):
        if words[0] == "gateway":
            objects.change(IP4, "org.freedesktop.NetworkManager.IP4Config", "Gateway", GLib.Variant("s", words[1]))
        elif words[0] == "gateway-type-wrong":
            objects.change(IP4, "org.freedesktop.NetworkManager.IP4Config", "Gateway", GLib.Variant("u", 7))
        elif words[0] == "primary":
            objects.change(NM, "org.freedesktop.NetworkManager", "PrimaryConnection",
                           GLib.Variant("o", ACTIVE if words[1] == "up" else "/"))
        elif words[0] == "stall":
            objects.stall_seconds = float(words[1])
        elif words[0] == "device-state":
            objects.change(DEVICE, "org.freedesktop.NetworkManager.Device", "State", GLib.Variant("u", int(words[1])))
        else:
            return False
        return True

    return "org.freedesktop.NetworkManager", command


def main():
    name, command = {"logind": serve_logind, "networkmanager": serve_networkmanager}[sys.argv[1]]()

    def on_line(channel, condition):
        line = sys.stdin.readline()
        words = line.split()
        if not line or words == ["quit"]:
            loop.quit()
            return False
        say("ok" if words and command(words) else f"unknown command: {line.strip()}")
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, lambda c, n: say("ready"), None)
    loop.run()


main()
