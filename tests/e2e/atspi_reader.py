#!/usr/bin/env python3
"""Reads the meter as a screen reader does, over AT-SPI, and prints what it read.

Usage:
  atspi_reader.py meter                      the element "Processor load": role, name, value, ...
  atspi_reader.py rise LOADGEN SECONDS       value events over SECONDS of a half load, at most
                                             one a period; under a full load the value rises to
                                             90 or more, and falls to 10 or less after it
  atspi_reader.py bands BUSY                 a child "cpu N" for each processor the reader may use; BUSY reads 90 or more
  atspi_reader.py dialog TITLE               every control of the dialog titled TITLE; the entry
                                             fields must have names and their group's in their
                                             descriptions, a text read in a field's description
                                             must not be read on its own as well, and every
                                             button must have a click action
  atspi_reader.py press TITLE NAME ACTION    does the action named ACTION of the button NAME in
                                             the dialog titled TITLE
Every wait is bounded; a check that fails prints why and exits 1.
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

METER_NAME = "Processor load"
BOUND = 90  # seconds: ends a hang, never measures speed


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def fresh(accessible):
    # Read again from the application, not from the client's cache.
    accessible.clear_cache()
    return accessible


def walk(accessible, depth=0):
    yield accessible, depth
    if depth > 8:
        return
    for k in range(fresh(accessible).get_child_count()):
        child = accessible.get_child_at_index(k)
        if child is not None:
            yield from walk(child, depth + 1)


def applications():
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        if app is not None:
            app.set_cache_mask(Atspi.Cache.NONE)
            yield app


def await_found(what, find):
    end = time.monotonic() + BOUND
    while time.monotonic() < end:
        for app in applications():
            for accessible, _ in walk(app):
                try:
                    if find(accessible):
                        return accessible
                except GLib.Error:
                    pass  # a window that went while we looked
        time.sleep(0.5)
    fail("no " + what + " within %d s; the desktop holds: %s" %
         (BOUND, [app.get_name() for app in applications()]))


def find_meter():
    return await_found("element named '%s'" % METER_NAME,
                       lambda a: a.get_name() == METER_NAME and a.get_role() == Atspi.Role.PROGRESS_BAR)


def reading(accessible):
    fresh(accessible)
    return {
        "role": accessible.get_role_name(),
        "name": accessible.get_name(),
        "value": accessible.get_current_value(),
        "minimum": accessible.get_minimum_value(),
        "maximum": accessible.get_maximum_value(),
        "step": accessible.get_minimum_increment(),
        "description": accessible.get_description(),
    }


def show(label, accessible):
    r = reading(accessible)
    print("%s: role '%s', name '%s', value %g (%g to %g, step %g), description '%s'" %
          (label, r["role"], r["name"], r["value"], r["minimum"], r["maximum"], r["step"], r["description"]))
    return r


def await_value(meter, holds, what):
    end = time.monotonic() + BOUND
    value = None
    while time.monotonic() < end:
        value = reading(meter)["value"]
        if holds(value):
            return
        time.sleep(0.5)
    fail("the value read %s for %d s, expected %s" % (value, BOUND, what))


def check_meter():
    meter = find_meter()
    r = show("meter", meter)
    if (r["minimum"], r["maximum"], r["step"]) != (0, 100, 1):
        fail("range %g to %g step %g, expected 0 to 100 step 1" % (r["minimum"], r["maximum"], r["step"]))
    if not 0 <= r["value"] <= 100 or r["value"] != int(r["value"]):
        fail("value %g is not a whole percent" % r["value"])
    if not r["description"]:
        fail("no description")


def start_load(loadgen, duty):
    return subprocess.Popen([loadgen, "--duty", str(duty), "--seconds", str(BOUND * 2)], stdout=subprocess.DEVNULL)


def stop_load(load):
    load.terminate()
    load.wait()


def count_value_events(seconds):
    """The meter's value events over `seconds`, listened for as a screen reader listens."""
    events = []

    def on_event(event):
        if event.source is not None and event.source.get_name() == METER_NAME:
            events.append((time.monotonic(), event.type))

    listener = Atspi.EventListener.new(on_event)
    kinds = ("object:property-change:accessible-value", "object:value-changed")
    for kind in kinds:
        listener.register(kind)
    start = time.monotonic()
    GLib.timeout_add(seconds * 1000, lambda: Atspi.event_quit() or False)
    Atspi.event_main()
    for kind in kinds:
        listener.deregister(kind)
    return [e for e in events if e[0] - start <= seconds]


def check_rise(loadgen, seconds):
    meter = find_meter()
    # A half load reads a little differently from period to period: the whole percent changes
    # nearly every period, and the events must still come no more than once a period.
    load = start_load(loadgen, 50)
    try:
        events = count_value_events(seconds)
    finally:
        stop_load(load)
    kinds = sorted(set(kind for _, kind in events))
    print("value events in %d s at a 1000 ms period under a half load: %d (%s)" %
          (seconds, len(events), ", ".join(kinds)))
    # Events are delivered late on a busy machine, never early: a window of `seconds` holds at
    # most one period more than it lasts.
    if len(events) > seconds + 1:
        fail("%d value events in %d s: more than one a period" % (len(events), seconds))
    if not events:
        fail("no value event while the load changed")
    load = start_load(loadgen, 100)
    try:
        await_value(meter, lambda v: v >= 90, "90 or more under tarvo-loadgen --duty 100")
        show("under load", meter)
    finally:
        stop_load(load)
    await_value(meter, lambda v: v <= 10, "10 or less at idle")
    show("idle again", meter)


def check_bands(busy):
    # One band for each processor the meter may run on, which are this reader's too.
    expected = ["cpu %d" % n for n in sorted(os.sched_getaffinity(0))]
    busy_name = "cpu %d" % busy
    meter = find_meter()
    end = time.monotonic() + BOUND
    names = []
    while time.monotonic() < end:
        children = [fresh(meter).get_child_at_index(k) for k in range(meter.get_child_count())]
        names = [c.get_name() for c in children if c is not None]
        if names == expected and reading(children[names.index(busy_name)])["value"] >= 90:
            for child in children:
                show("band", child)
            return
        time.sleep(0.5)
    fail("the bands read %s; expected %s and %s at 90 or more" % (names, expected, busy_name))


FIELDS = (Atspi.Role.ENTRY, Atspi.Role.TEXT, Atspi.Role.SPIN_BUTTON)
GROUPS = (Atspi.Role.PANEL, Atspi.Role.GROUPING, Atspi.Role.FILLER)
CLICK_ACTIONS = ("press", "click", "activate")


def find_dialog(title):
    return await_found("dialog '%s'" % title,
                       lambda a: a.get_name() == title and a.get_role() in (Atspi.Role.DIALOG, Atspi.Role.FRAME))


def actions(accessible):
    action = accessible.get_action_iface()
    if action is None:
        return []
    return [action.get_action_name(k) for k in range(action.get_n_actions())]


def extents(accessible):
    box = accessible.get_extents(Atspi.CoordType.SCREEN)
    return box.x, box.y, box.x + box.width, box.y + box.height


def inside(inner, outer):
    return outer[0] <= inner[0] and outer[1] <= inner[1] and inner[2] <= outer[2] and inner[3] <= outer[3]


def check_dialog(title):
    dialog = find_dialog(title)
    unnamed, faults, read = [], [], []
    for accessible, depth in walk(dialog):
        if depth == 0:
            continue
        role, name = accessible.get_role(), accessible.get_name()
        label = "  " * depth + "%s '%s'" % (accessible.get_role_name(), name)
        description = accessible.get_description()
        if description:
            label += ", description '%s'" % description
        names = actions(accessible)
        if names:
            label += ", actions %s" % ", ".join("'%s'" % n for n in names)
        print(label)
        read.append((accessible, role, name, description))
        if role in FIELDS + (Atspi.Role.PUSH_BUTTON, Atspi.Role.CHECK_BOX) and not name:
            unnamed.append(accessible.get_role_name())
        if role == Atspi.Role.PUSH_BUTTON and not any(n.lower() in CLICK_ACTIONS for n in names):
            faults.append("button '%s' cannot be pressed: actions %s" % (name, names))
    if unnamed:
        fail("controls without a name: %s" % unnamed)
    described = [d for _, role, _, d in read if role in FIELDS and d]
    for _, role, name, _ in read:
        if role == Atspi.Role.LABEL and any(name in d.split(", ") for d in described):
            faults.append("'%s' is read as a field's description and again on its own" % name)
    groups = [(extents(a), name) for a, role, name, _ in read if role in GROUPS and name]
    for accessible, role, name, description in read:
        if role not in FIELDS:
            continue
        for place, group in groups:
            if inside(extents(accessible), place) and group not in (description or "").split(", "):
                faults.append("field '%s' is read without its group '%s'" % (name, group))
    if faults:
        fail("; ".join(faults))


def press(title, name, action_name):
    dialog = find_dialog(title)
    for accessible, _ in walk(dialog):
        if accessible.get_role() == Atspi.Role.PUSH_BUTTON and accessible.get_name() == name:
            names = actions(accessible)
            if action_name not in names:
                fail("button '%s' has no action '%s': %s" % (name, action_name, names))
            if not accessible.get_action_iface().do_action(names.index(action_name)):
                fail("the action '%s' of '%s' was refused" % (action_name, name))
            print("did '%s' on '%s'" % (action_name, name))
            return
    fail("no button '%s' in '%s'" % (name, title))


def main():
    Atspi.init()
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "meter":
        check_meter()
    elif command == "rise":
        check_rise(sys.argv[2], int(sys.argv[3]))
    elif command == "bands":
        check_bands(int(sys.argv[2]))
    elif command == "dialog":
        check_dialog(sys.argv[2])
    elif command == "press":
        press(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
