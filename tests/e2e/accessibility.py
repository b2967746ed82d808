#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A panel as a screen reader sees it, through the AT-SPI registry: its window's tree walked, each
# control of the row found by role and name, one control worked through its accessible interface
# and what it did read back from the port and from the lamps' names. The same interfaces work a
# panel where no other input reaches it (the Wayland tests): "light" works the control that
# lights the port and waits until it is lit; "lamps VALUE" waits until the lamps say VALUE.
# Usage: accessibility.py PROGRAM SIM_FILE [light | lamps VALUE]
#        (the program running on the port in SIM_FILE)
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

PATIENCE = 60  # seconds; only a failing test waits that long


def register(sim):
    with open(sim, "rb") as f:
        f.seek(888)
        return f.read(1)[0]


def lamp(n, lit):
    return ("label", "Luz del bit %d: %s" % (n, "encendida" if lit else "apagada"))


def press(control):
    control.queryAction().doAction(0)


def type_number(control):
    control.queryEditableText().setTextContents("37")


def slide(control):
    control.queryValue().currentValue = 40.0


# Per program: the controls a screen reader must find (role, name), the one worked, how, and
# what then shows: the register's value and the lamps that say they are lit; and the control
# that lights the port, and how.
ROWS = {
    "botones": {
        "controls": [("check box", "Bit %d" % n) for n in range(8)]
        + [lamp(n, False) for n in range(8)]
        + [("menu item", "Informacion"), ("menu item", "Salir"), ("panel", "Activar Salidas")],
        "work": (("check box", "Bit 3"), press),
        "register": 8,
        "lit": [3],
        "light": (("check box", "Bit 3"), press),
    },
    "datos": {
        "controls": [("text", "Valor a Escribir"), ("push button", "Info"),
                     ("push button", "Informacion"), ("push button", "Salir")]
        + [lamp(n, False) for n in range(8)],
        "work": (("text", "Valor a Escribir"), type_number),
        "register": 37,
        "lit": [0, 2, 5],
        "light": (("text", "Valor a Escribir"), type_number),
    },
    "efecto": {
        "controls": [("slider", "Velocidad"), ("check box", "Rotar a la Derecha"),
                     ("check box", "Rotar a la Izquierda"), ("menu item", "Informacion"),
                     ("menu item", "Salir")],
        "work": (("slider", "Velocidad"), slide),
        "register": 0,
        "lit": [],
        "light": (("check box", "Rotar a la Izquierda"), press),
    },
}


def walk(node, found):
    found.append(node)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, found)
    return found


def application(name):
    deadline = time.time() + PATIENCE
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    sys.exit("FAIL: %s never appeared on the accessibility bus" % name)


# A role by its constant's name ("ROLE_PUSH_BUTTON" gives "push button"): the names AT-SPI itself
# gives have changed between releases (Debian 13's says "button" for a push button).
def role_of(node):
    return str(pyatspi.Role(int(node.getRole()))).removeprefix("ROLE_").lower().replace("_", " ")


def controls(app):
    return {(role_of(node), node.name): node for node in walk(app, [])}


def wait_for(what, test):
    deadline = time.time() + PATIENCE
    while time.time() < deadline:
        if test():
            return
        time.sleep(0.1)
    sys.exit("FAIL: timed out waiting for " + what)


def tree(program, row):
    """The program's controls, once its window is shown (its last control of the row there)."""
    app = application(program)
    # (When it never is, the caller's list says what is missing and what was found.)
    deadline = time.time() + PATIENCE
    while row["controls"][-1] not in controls(app) and time.time() < deadline:
        time.sleep(0.1)
    return app, controls(app)


def light(program, sim, row):
    found = tree(program, row)[1]
    target, work = row["light"]
    if target not in found:
        sys.exit("FAIL: %s: no %s" % (program, target))
    # efecto's chaser runs from within the action (its pause keeps the window going meanwhile), so
    # the action's reply comes only when the chaser stops: wait a moment for it, not AT-SPI's
    # usual time, and let the port show what the action did.
    Atspi.set_timeout(1000, -1)
    try:
        work(found[target])
    except GLib.GError:
        if program != "efecto":
            raise
    wait_for("the port to be lit", lambda: register(sim) != 0)
    print("ok %s: %s worked through its accessible interface lit the port (%d)"
          % (program, target[1], register(sim)))


def lamps(program, value, row):
    app = tree(program, row)[0]
    wanted = [lamp(n, value >> n & 1 == 1) for n in range(8)]
    wait_for("the lamps to say %d" % value, lambda: all(w in controls(app) for w in wanted))
    print("ok %s: the lamps say %d" % (program, value))


def main():
    program, sim = sys.argv[1], sys.argv[2]
    row = ROWS[program]
    if sys.argv[3:] == ["light"]:
        return light(program, sim, row)
    if sys.argv[3:4] == ["lamps"] and len(sys.argv) == 5:
        return lamps(program, int(sys.argv[4]), row)
    if sys.argv[3:]:
        sys.exit("usage: accessibility.py PROGRAM SIM_FILE [light | lamps VALUE]")
    app, found = tree(program, row)
    missing = [c for c in row["controls"] if c not in found]
    if missing:
        sys.exit("FAIL: %s: not found: %s\n  found: %s" % (program, missing, sorted(found)))
    print("ok %s: %d controls found by role and name" % (program, len(row["controls"])))

    target, work = row["work"]
    work(found[target])
    if program == "efecto":
        wait_for("the slider's value", lambda: found[target].queryValue().currentValue == 40.0)
        print("ok efecto: the slider set to 40 through its value")
    else:
        wait_for("register %d" % row["register"], lambda: register(sim) == row["register"])
        print("ok %s: %s worked through its accessible interface wrote %d"
              % (program, target[1], row["register"]))
    if program == "botones":
        state = found[target].getState()
        if not state.contains(pyatspi.STATE_CHECKED):
            sys.exit("FAIL: Bit 3 does not say it is pressed")
    wait_for("the lamps' names", lambda: all(lamp(n, True) in controls(app) for n in row["lit"]))
    print("ok %s: the lamps say %s lit" % (program, row["lit"]))


main()
