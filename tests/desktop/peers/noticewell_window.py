#!/usr/bin/python3
"""Reads Noticewell's window through AT-SPI and prints what a user of a screen reader finds:

    noticewell_window.py [LAST-OBJECT [end|away]]

Given the object of the entry expected last, it reads again (for up to twenty seconds) until
that entry is shown and the view is scrolled to the end (end, the default) or away from it, the
same on two readings in a row.

    title TITLE
    editable yes|no
    last-object OBJECT OF THE LAST ENTRY
    scrolled-to-end yes|no
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, predicate, depth=0):
    if node is None or depth > 20:
        return None
    if predicate(node):
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), predicate, depth + 1)
        if found:
            return found
    return None


def application():
    desktop = Atspi.get_desktop(0)
    for _ in range(100):
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app and app.get_name() == "noticewell":
                return app
        time.sleep(0.1)
    return None


def main():
    app = application()
    if not app:
        print("no noticewell application on the accessibility bus", flush=True)
        return 1
    expected = sys.argv[1] if len(sys.argv) > 1 else None
    wanted = "scrolled-to-end " + ("no" if sys.argv[2:] == ["away"] else "yes")
    previous = None
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        report = read_window(app)
        if not expected:
            break
        if f"last-object {expected}" in report and report[-1].startswith(wanted):
            # The same twice in a row: the wrapped lines have all been measured.
            if report == previous:
                break
            previous = report
            time.sleep(0.25)
        else:
            previous = None
            time.sleep(0.1)
    print("\n".join(report), flush=True)
    return 0


def read_window(app):
    report = []
    frame = find(app, lambda n: n.get_role() == Atspi.Role.FRAME)
    text = find(frame, lambda n: n.get_role() == Atspi.Role.TEXT)
    if not frame or not text:
        return ["no window with a text yet"]
    scrollbar = find(frame, lambda n: n.get_role() == Atspi.Role.SCROLL_BAR and
                     n.get_state_set().contains(Atspi.StateType.VERTICAL))
    report.append(f"title {frame.get_name()}")
    report.append("editable " + ("yes" if text.get_state_set().contains(Atspi.StateType.EDITABLE) else "no"))
    content = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
    objects = [line for line in content.split("\n") if line.startswith("object: ")]
    report.append("last-object " + (objects[-1][len("object: "):] if objects else ""))
    if scrollbar:
        current, maximum = Atspi.Value.get_current_value(scrollbar), Atspi.Value.get_maximum_value(scrollbar)
        report.append("scrolled-to-end " + ("yes" if current >= maximum - 1 else "no") + f" ({current} of {maximum})")
    else:
        report.append("scrolled-to-end no (no vertical scroll bar)")
    return report


sys.exit(main())
