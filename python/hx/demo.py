"""A tour of the binding on the simulated boards: ``python -m hx demo``.

Every step prints what it does and what the board answered. Methods return the library's
status codes (0 is ``hxCDrovel.NoError``); byte buffers are bytearrays that the library reads
or fills in place, with other Python threads free to run meanwhile.
"""

import array
import os
import sys
import tempfile
import time

import hx
from hx import hxCDrovel, hxCPLL22393

MiB = 1 << 20
COUNTER_SOURCE, LOOPBACK_IN, LOOPBACK_OUT = 0xA1, 0x80, 0xA0
FIFO_SIZE = 16 * MiB


def say(text=""):
    print(text, flush=True)


def check(status, what):
    """Stops the tour with the library's text when a call did not succeed."""
    if status < 0:
        raise SystemExit("%s failed: %s (%d)" % (what, hxCDrovel.GetErrorString(status), status))
    return status


def named(prefix, value):
    """The name of a library constant of the group ``prefix`` with this value."""
    names = [n[len(prefix):] for n in dir(hx) if n.startswith(prefix) and getattr(hx, n) == value]
    return "%s (%d)" % (names[0], value) if names else str(value)


def progress(total, label):
    try:
        from tqdm import tqdm
    except ImportError:  # the tour runs without a progress bar too
        return None
    return tqdm(total=total, desc=label, unit="B", unit_scale=True, unit_divisor=1024, file=sys.stdout,
                leave=True, mininterval=0.2)


def transfer_loop(total, chunk, label, step):
    """Runs step(offset, size) over total bytes in chunks; step returns the seconds its transfer
    calls took. Gives the bytes per second of those calls (checking the data is not counted)."""
    bar = progress(total, label)
    busy = 0.0
    for offset in range(0, total, chunk):
        size = min(chunk, total - offset)
        busy += step(offset, size)
        if bar is not None:
            bar.update(size)
    if bar is not None:
        bar.close()
    return total / busy if busy else float("inf")


def timed(call, *args):
    start = time.perf_counter()
    result = call(*args)
    return result, time.perf_counter() - start


def boards():
    say("== The simulated boards ==")
    dev = hxCDrovel()
    say("library version %s; %d boards attached:" % (hxCDrovel.GetAPIVersionString(), dev.GetDeviceCount()))
    for i in range(dev.GetDeviceCount()):
        model = dev.GetDeviceListModel(i)
        say("  %d: serial %s, model %d (%s)" % (i, dev.GetDeviceListSerial(i), model, hxCDrovel.GetBoardModelString(model)))
    say()


def identity(dev):
    say("== Board A: identity ==")
    say("serial %s, device ID %r, firmware %d.%d, model %s" % (
        dev.GetSerialNumber(), dev.GetDeviceID(), dev.GetDeviceMajorVersion(), dev.GetDeviceMinorVersion(),
        hxCDrovel.GetBoardModelString(dev.GetBoardModel())))
    info = hx.hxTDeviceInfo()
    check(dev.GetDeviceInfo(info), "GetDeviceInfo")  # the library fills the record in place
    flash = info.flashSystem
    say("device information: %s, interface %s, USB speed %s, clock chip %s, reset profiles %s" % (
        info.productName, named("hxDEVICEINTERFACE_", info.deviceInterface), named("hxUSBSPEED_", info.usbSpeed),
        "22393" if info.isPLL22393Supported else "22150" if info.isPLL22150Supported else "none",
        "yes" if info.hasResetProfiles else "no"))
    say("system flash: %d sectors of %d bytes, user sectors %d to %d" % (
        flash.sectorCount, flash.sectorSize, flash.minUserSector, flash.maxUserSector))
    say()


def configure(dev):
    say("== FPGA configuration ==")
    with tempfile.NamedTemporaryFile(prefix="hxdemo-", suffix=".bit", delete=False) as f:
        f.write(b"HXSIMBIT" + os.urandom(1024))
        path = f.name
    try:
        say("design loaded before: %s" % dev.IsDrovelEnabled())
        check(dev.ConfigureFPGA(path), "ConfigureFPGA")
        say("ConfigureFPGA(%r) -> NoError; design loaded: %s" % (os.path.basename(path), dev.IsDrovelEnabled()))
    finally:
        os.unlink(path)
    status = dev.ConfigureFPGA(path)
    say("the same file once deleted -> %d (%s): failures are status codes, not exceptions" % (
        status, hxCDrovel.GetErrorString(status)))
    say("the loaded design stays: %s" % dev.IsDrovelEnabled())
    say()


def wires_and_triggers(dev):
    say("== Wires and triggers ==")
    values = [0x12345678, 0xCAFEF00D, 0xFFFFFFFF]
    for i, value in enumerate(values):
        dev.SetWireInValue(i, value)
    dev.SetWireInValue(3, 0xABCD0000, 0xFFFF0000)  # only the masked bits change
    check(dev.UpdateWireIns(), "UpdateWireIns")
    check(dev.UpdateWireOuts(), "UpdateWireOuts")
    for i in range(4):
        say("  wire-in 0x%02X = 0x%08X  ->  wire-out 0x%02X = 0x%08X" % (
            i, dev.GetWireInValue(i)[1], 0x20 + i, dev.GetWireOutValue(0x20 + i)))
    check(dev.ActivateTriggerIn(0x40, 5), "ActivateTriggerIn")
    check(dev.UpdateTriggerOuts(), "UpdateTriggerOuts")
    say("  trigger-in 0x40 bit 5 -> trigger-out 0x60 = 0x%08X, IsTriggered(0x60, 1 << 5) = %s" % (
        dev.GetTriggerOutVector(0x60), dev.IsTriggered(0x60, 1 << 5)))
    say()


def pipes(dev):
    say("== Pipes ==")
    total, chunk = 64 * MiB, 4 * MiB
    buffer = bytearray(chunk)
    mismatches = []

    def read_counter(offset, size):
        view = memoryview(buffer)[:size]
        moved, seconds = timed(dev.ReadFromPipeOut, COUNTER_SOURCE, view)  # fills the bytearray in place
        if moved != size:
            raise SystemExit("pipe-out 0xA1 failed: %s" % dev.GetLastErrorMessage())
        first = offset // 4
        words = view.cast("I")
        if words[0] != first or words[-1] != first + size // 4 - 1:
            mismatches.append(offset)
        elif offset == 0 and words.tolist() != list(range(size // 4)):
            mismatches.append(offset)
        return seconds

    rate = transfer_loop(total, chunk, "pipe-out 0xA1 (counter)", read_counter)
    say("read %d MiB of counter words from pipe-out 0xA1 at %.0f MiB/s; words checked: %s" % (
        total // MiB, rate / MiB, "all in order" if not mismatches else "MISMATCH at %s" % mismatches))

    data = bytearray(os.urandom(16 * MiB))
    back = bytearray(len(data))
    chunk = 1 * MiB  # each chunk goes in and comes back out before the next: fits the 16 MiB FIFO

    def loop(offset, size):
        written, seconds_in = timed(dev.WriteToPipeIn, LOOPBACK_IN, memoryview(data)[offset:offset + size])
        if written != size:
            raise SystemExit("pipe-in 0x80 failed: %s" % dev.GetLastErrorMessage())
        read, seconds_out = timed(dev.ReadFromPipeOut, LOOPBACK_OUT, memoryview(back)[offset:offset + size])
        if read != size:
            raise SystemExit("pipe-out 0xA0 failed: %s" % dev.GetLastErrorMessage())
        return seconds_in + seconds_out

    rate = transfer_loop(len(data), chunk, "loopback 0x80 -> 0xA0", loop)
    say("looped %d MiB through pipe-in 0x80 and pipe-out 0xA0 at %.0f MiB/s; data %s" % (
        len(data) // MiB, rate / MiB, "identical" if back == data else "DIFFERENT"))
    status = dev.WriteToPipeIn(LOOPBACK_IN, bytearray(FIFO_SIZE + 4))
    say("a write larger than the FIFO -> %d (%s)" % (status, hxCDrovel.GetErrorString(status)))
    status = dev.ReadFromPipeOut(LOOPBACK_OUT, bytearray(4))
    say("a read from the empty FIFO -> %d (%s)" % (status, hxCDrovel.GetErrorString(status)))
    say()


def registers(dev):
    say("== Registers ==")
    written = {address: (address * 0x9E3779B1) & 0xFFFFFFFF for address in range(0x100, 0x110)}
    for address, value in written.items():
        check(dev.WriteRegister(address, value), "WriteRegister")
    read = {address: dev.ReadRegister(address) for address in written}
    say("wrote 16 registers and read them back: %s; register 0x100 = 0x%08X" % (
        "identical" if read == written else "DIFFERENT", read[0x100]))
    batch = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=a, data=0) for a in written])
    check(dev.ReadRegisters(batch), "ReadRegisters")  # fills the entries' data in place
    say("one batch read of the same 16 (hxTRegisterEntries): %s" % (
        "identical" if [e.data for e in batch] == list(written.values()) else "DIFFERENT"))
    try:
        dev.ReadRegister(0x400)
    except RuntimeError as e:
        say("reading register 0x400 (outside the design) raises RuntimeError(%r)" % str(e))
    say()


def flash(dev, info):
    say("== Flash ==")
    layout = info.flashSystem
    sector = layout.minUserSector * layout.sectorSize
    check(dev.FlashEraseSector(sector), "FlashEraseSector")
    page = bytearray(os.urandom(layout.pageSize * 4))
    check(dev.FlashWrite(sector, page), "FlashWrite")
    back = bytearray(len(page) + layout.pageSize)
    check(dev.FlashRead(sector, back), "FlashRead")
    say("erased the sector at 0x%X, wrote %d bytes, read back %d: written part %s, the rest erased (0xFF): %s" % (
        sector, len(page), len(back), "identical" if back[:len(page)] == page else "DIFFERENT",
        back[len(page):] == b"\xff" * layout.pageSize))
    status = dev.FlashEraseSector(0)
    say("erasing sector 0 (not a user sector) -> %d (%s)" % (status, hxCDrovel.GetErrorString(status)))
    say()


def clock(dev):
    say("== Clock synthesiser (22393) ==")
    pll = hxCPLL22393()
    check(dev.GetPLL22393Configuration(pll), "GetPLL22393Configuration")
    say("reference %.3f MHz" % pll.GetReference())
    for n in range(3):
        say("  PLL %d: P=%d Q=%d -> %.3f MHz, %s" % (n, pll.GetPLLP(n), pll.GetPLLQ(n), pll.GetPLLFrequency(n),
                                                    "on" if pll.IsPLLEnabled(n) else "off"))
    pll.SetPLLParameters(0, 50, 12)  # 48 MHz x 50 / 12 = 200 MHz
    pll.SetOutputSource(0, hxCPLL22393.ClkSrc_PLL0_0)
    pll.SetOutputDivider(0, 4)
    pll.SetOutputEnable(0, True)
    say("refused out-of-range divider 200: SetOutputDivider(1, 200) -> %s" % pll.SetOutputDivider(1, 200))
    check(dev.SetPLL22393Configuration(pll), "SetPLL22393Configuration")
    live = hxCPLL22393()
    check(dev.GetPLL22393Configuration(live), "GetPLL22393Configuration")
    for n in range(6):
        say("  output %d: source %d / %d -> %.3f MHz, %s" % (
            n, live.GetOutputSource(n), live.GetOutputDivider(n), live.GetOutputFrequency(n),
            "on" if live.IsOutputEnabled(n) else "off"))
    say()


def main(argv=()):
    started = time.perf_counter()
    boards()
    with hxCDrovel() as dev:  # the board is closed when the block ends
        check(dev.OpenBySerial("SIMA000001"), "OpenBySerial")
        identity(dev)
        configure(dev)
        wires_and_triggers(dev)
        pipes(dev)
        registers(dev)
        info = hx.hxTDeviceInfo()
        dev.GetDeviceInfo(info)
        flash(dev, info)
        clock(dev)
    say("board closed: IsOpen() -> %s. The tour took %.1f s." % (dev.IsOpen(), time.perf_counter() - started))
    return 0
