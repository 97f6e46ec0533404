"""An asyncio service that greets each board as it is plugged in and notes when it goes.

``async with hx.watch()`` gives a watcher that waits on the library's event descriptor in the
running loop: no thread, no polling, the loop free for the service's other work. Opening a board
and reading its description are calls into the library, so they run in a worker thread
(``run_in_executor``), keeping the loop responsive. ``get(timeout=...)`` gives None after a quiet
spell, and a wait that times out or is cancelled loses no event.

Here the simulated library plugs test boards in and out (``hx.emulate_connection``).

Prints::

    service started
    connected SIMX000001: HX-CD160 rev2, 4 sensors
    connected SIMX000002: HX-CD160 rev2, 4 sensors
    removed SIMX000001
    quiet for 0.2 s; 1 board still connected
    service stopped
"""
from __future__ import annotations

import asyncio
import hx


def describe(serial: str) -> str:
    with hx.open(serial, realm=hx.Realm.TEST) as board:
        return "%s, %d sensors" % (board.info.model_name, len(board.sensors()))


async def plug_in_and_out(greeted: "asyncio.Queue[str]") -> None:
    # the simulated bench: plugs a board in when the service has greeted the one before
    for serial in ("SIMX000001", "SIMX000002"):
        hx.emulate_connection(serial)
        _ = await greeted.get()
    hx.emulate_connection("SIMX000001", connected=False)


async def service() -> None:
    loop = asyncio.get_running_loop()
    connected: dict[str, str] = {}
    greeted: "asyncio.Queue[str]" = asyncio.Queue()
    async with hx.watch(hx.Realm.TEST) as watcher:
        print("service started")
        plugging = asyncio.ensure_future(plug_in_and_out(greeted))
        while True:
            event = await watcher.get(timeout=0.2)
            if event is None:                                     # nothing for 0.2 s
                print("quiet for 0.2 s; %d board%s still connected" % (len(connected), "s"[len(connected) == 1:]))
                break
            if event.connected:
                try:
                    connected[event.serial] = await loop.run_in_executor(None, describe, event.serial)
                except hx.DeviceNotOpenError:                     # gone again before it could be opened
                    continue
                print("connected %s: %s" % (event.serial, connected[event.serial]))
                greeted.put_nowait(event.serial)
            else:
                _ = connected.pop(event.serial, None)
                print("removed", event.serial)
        await plugging
    for serial in connected:
        hx.emulate_connection(serial, connected=False)
    print("service stopped")


asyncio.run(service())
