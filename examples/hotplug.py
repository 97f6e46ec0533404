"""Watch boards come and go; the simulated library can pretend to plug one in.

Run: python examples/hotplug.py

Prints::

    connected: SIMX000099
    removed: SIMX000099
"""
import hx

with hx.watch(hx.Realm.TEST) as watcher:
    hx.emulate_connection("SIMX000099")
    hx.emulate_connection("SIMX000099", connected=False)
    for event in watcher.events(timeout=2):           # Ctrl-C ends the wait at once
        print("connected:" if event.connected else "removed:", event.serial)
