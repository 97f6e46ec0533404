"""The compatibility classes, as programs written for the class layer use them: status codes as ints.

Run: python examples/compatibility_classes.py

Prints::

    SIMA000001 HX-CD160 rev2 USB speed True
    read 16 bytes: 00000000010000000200000003000000
    status -16: FIFO underflow
"""
import hx

with hx.hxCDrovel() as dev:
    if dev.OpenBySerial("") != hx.hxCDrovel.NoError:
        raise SystemExit("no board")
    if dev.ConfigureFPGAFromMemory(b"HXSIMBIT") != hx.hxCDrovel.NoError:
        raise SystemExit("configuration failed")
    info = hx.hxTDeviceInfo()
    if dev.GetDeviceInfo(info) != hx.hxCDrovel.NoError:
        raise SystemExit(dev.GetLastErrorMessage())
    print(info.serialNumber, info.productName, "USB speed", info.usbSpeed == hx.HX_USBSPEED_SUPER)
    data = bytearray(16)
    status = dev.ReadFromPipeOut(0xA1, data)          # the bytes moved, or a negative status
    print("read", status, "bytes:", data.hex())
    status = dev.ReadFromPipeOut(0xA0, data)          # nothing queued: a status, not an exception
    print("status %d: %s" % (status, hx.hxCDrovel.GetErrorString(status)))
