"""Watch boards from asyncio: the watcher waits on the library's descriptor in the event loop.

Run: python examples/async_hotplug.py

Prints::

    connected: SIMX000077
    removed: SIMX000077
"""
import asyncio

import hx


async def plug_in_and_out() -> None:
    await asyncio.sleep(0.1)
    hx.emulate_connection("SIMX000077")
    await asyncio.sleep(0.1)
    hx.emulate_connection("SIMX000077", connected=False)


async def main() -> None:
    async with hx.watch(hx.Realm.TEST) as watcher:
        other = asyncio.ensure_future(plug_in_and_out())   # the loop stays free for other work
        async for event in watcher:
            print("connected:" if event.connected else "removed:", event.serial)
            if not event.connected:
                break
        await other


asyncio.run(main())
