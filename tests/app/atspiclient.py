#!/usr/bin/python3
"""A screen reader's view of Kestrova through AT-SPI (pyatspi, as Orca sees it).

    atspiclient.py dump [TITLE]      the objects of the window TITLE (the main window "Kestrova"
                                     when not given), one JSON list
    atspiclient.py window [TITLE]    the window itself, one JSON object
    atspiclient.py press NAME        runs the press action of the push button NAME
    atspiclient.py set NAME VALUE    sets the value of the slider NAME
    atspiclient.py keys WINDOW KEY.. types each key into the X window WINDOW (xdotool) and
                                     prints the name of the focused object after each

The accessibility bus is the one of DBUS_SESSION_BUS_ADDRESS. Exits 2 when the program does not
show up within 20 s.
"""
import json
import os
import subprocess
import sys
import time

import pyatspi


def main_window(title="Kestrova"):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and window.name == title:
                    return window
        time.sleep(0.2)
    sys.exit(2)


def objects(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from objects(child)


def describe(obj):
    entry = {
        "role": obj.getRoleName(),
        "name": obj.name,
        "description": obj.description,
        "states": sorted(pyatspi.stateToString(s) for s in obj.getState().getStates()),
    }
    try:
        action = obj.queryAction()
        entry["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        entry["actions"] = []
    try:
        value = obj.queryValue()
        entry["value"] = value.currentValue
        entry["minimum"] = value.minimumValue
        entry["maximum"] = value.maximumValue
    except NotImplementedError:
        pass
    return entry


def find(window, name, role):
    for obj in objects(window):
        if obj.name == name and obj.getRoleName() == role:
            return obj
    sys.exit("no %s named %r" % (role, name))


def focused(window):
    for obj in objects(window):
        if obj.getState().contains(pyatspi.STATE_FOCUSED):
            return obj.name
    return ""


def main(argv):
    if argv[1] in ("dump", "window"):
        window = main_window(argv[2] if len(argv) > 2 else "Kestrova")
        if argv[1] == "window":
            print(json.dumps(describe(window)))
        else:
            print(json.dumps([describe(obj) for obj in objects(window)]))
        return
    window = main_window()
    if argv[1] == "press":
        action = find(window, argv[2], "push button").queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        action.doAction(names.index("press"))
    elif argv[1] == "set":
        find(window, argv[2], "slider").queryValue().currentValue = float(argv[3])
    elif argv[1] == "keys":
        reached = []
        for key in argv[3:]:
            # The client itself runs without DISPLAY (see programaccess_test.cpp): the keys go
            # to the display named by KESTROVA_DISPLAY.
            env = dict(os.environ, DISPLAY=os.environ.get("KESTROVA_DISPLAY", ""))
            subprocess.run(["xdotool", "key", "--window", argv[2], key], check=True, env=env)
            time.sleep(0.15)
            reached.append(focused(window))
        print(json.dumps(reached))
    else:
        sys.exit("unknown command " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
