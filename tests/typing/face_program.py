"""An ordinary program on the PEP 8 face; mypy --strict and basedpyright check it (tests/test_typing.py)."""
from __future__ import annotations

import array
import asyncio
import copy
import pathlib
from collections.abc import MutableMapping

import numpy as np
import _hx
import hx


def transfers(board: hx.Board) -> int:
    board.configure(pathlib.Path("design.bit"))
    board.configure(b"HXSIMBIT")
    data: bytearray = board.read_pipe(0xA0, 64)
    words = np.zeros(16, dtype=np.uint32)
    moved = board.read_pipe_into(np.uint8(0xA1), words)
    moved += board.read_pipe_into(0xA1, array.array("I", bytes(64)))
    moved += board.read_pipe_into(0xA1, memoryview(bytearray(64))[8:])
    moved += board.write_pipe(0x80, b"read-only is fine")
    moved += board.write_pipe(0x80, words)
    moved += board.write_block_pipe(0x80, 16, bytes(64))
    blocks = board.read_block_pipe(0xA0, 16, 64)
    board.set_wire_in(np.int64(0), 5, mask=0xFF)
    board.update_wire_ins()
    board.update_wire_outs()
    value: int = board.wire_out(0x20)
    board.trigger_in(0x40, 1)
    board.update_trigger_outs()
    fired: bool = board.is_triggered(0x60, 2)
    register: int = board.read_register(1)
    board.write_registers({1: 2})
    board.write_registers([(1, 2), (3, 4)])
    registers: list[int] = board.read_registers(range(4))
    register += board.read_registers_into(range(4), array.array("I", bytes(16)))
    register += board.read_registers_into([1, 2], np.zeros(2, dtype=np.uint32))
    board.timeout = 2.5
    board.timeout = None
    limit: float | None = board.timeout
    register += 0 if limit is None else int(limit)
    eeprom: bytearray = board.i2c_read(0x50, 4)
    board.i2c_write(0x50, bytearray(b"\x00\x01"))
    return moved + len(blocks) + value + fired + register + len(registers) + len(eeprom) + len(data)


def progress(done: int, total: int) -> None:
    print(done, total)


def flash_and_clock(board: hx.Board) -> bytearray:
    layout: hx.FlashLayout = board.info.system_flash
    board.flash_erase(layout.min_user_sector, 1, progress=progress)
    board.flash_write(layout.min_user_sector * layout.sector_size, bytes(256), progress=progress)
    clock = board.read_clock(eeprom=True)
    if isinstance(clock, hx.Clock22393):
        clock.outputs[0].divider = 4
        clock.outputs[0].source = hx.ClockSource22393.PLL1_0
        frequency: float = clock.plls[0].frequency
        print(frequency)
    else:
        clock.set_vco(100, 24)
        clock.dividers[0].set(hx.DividerSource22150.VCO, 4)
    board.write_clock(clock)
    return board.flash_read(0, 16)


def services(board: hx.Board) -> tuple[hx.ScriptValue, ...]:
    settings: MutableMapping[str, hx.SettingValue] = board.settings
    settings["gain"] = 3
    board.settings.save()
    sensors: dict[str, hx.Sensor] = board.sensors()
    kind: hx.SensorType = sensors["FPGA"].type
    print(kind.name)
    return board.lua("function f(a) return a end").call("f", 1, "two", b"3", True)


def errors() -> int | None:
    try:
        with hx.open("SIMX", realm=hx.Realm.TEST) as board:
            print(transfers(board), flash_and_clock(board), services(board))
            model: hx.BoardModel = board.model
            print(model.name, board.serial, board.device_id)
    except hx.DeviceNotOpenError as error:
        code: int = error.code
        name: str = error.name
        message: str = error.message
        print(code, name, message)
        return code
    except (hx.InvalidEndpointError, hx.TimeoutError) as error:
        print(error.operation)
    return None


async def watching() -> list[hx.Event]:
    got: list[hx.Event] = []
    async with hx.watch(hx.Realm.TEST) as watcher:
        hx.emulate_connection("SIMX000123")
        async for event in watcher:
            got.append(event)
            serial: str = event.serial
            connected: bool = event.connected
            print(serial, connected)
            break
    with hx.watch() as watcher:
        got.extend(watcher.events(timeout=0.1))
    return got


def records_and_containers() -> bool:
    info = hx.hxTDeviceInfo(deviceID="x")
    twin = copy.copy(info)
    print(twin == info, info.flashSystem.sectorSize)
    entries = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=1)])
    entries.insert(0, hx.hxTRegisterEntry(address=0))
    first: hx.hxTRegisterEntry = entries[0]
    strings = hx.hxStrings(["a"])
    strings.reverse()
    return entries[:1] == [first] and entries.index(first) == 0 and strings.count("a") == 1


def compatibility() -> str:
    with hx.hxCDrovel() as dev:
        status: int = dev.OpenBySerial("")
        print(status == hx.hxCDrovel.NoError, hx.hxCDrovel.brdAL10, hx.HX_USBSPEED_SUPER, hx.hxREALM_TEST)
        data = np.zeros(4, dtype=np.uint8)
        print(dev.ReadFromPipeOut(0xA1, data), dev.WriteToPipeIn(0x80, array.array("B", [0, 1, 2, 3])))
        pll = hx.hxCPLL22393()
        print(dev.GetPLL22393Configuration(pll), hx.hxCPLL22393.ClkSrc_PLL0_0)
    value: int = _hx.hxCDrovel_GetWireOutValue(hx.hxCDrovel(), 0x20)
    text: str = _hx.hxCDrovel_GetErrorString(_hx.hxCDrovel_Timeout)
    return "%d %s %d" % (value, text, _hx.HX_MAX_SERIALNUMBER_LENGTH)


if __name__ == "__main__":
    print([info.serial for info in hx.boards()], errors(), records_and_containers(), compatibility())
    print(asyncio.run(watching()))
