"""Write and read back registers and a flash sector.

Run: python examples/flash_and_registers.py
"""
import hx

with hx.hxCDrovel() as dev:
    dev.OpenBySerial("")
    dev.ConfigureFPGAFromMemory(b"HXSIMBIT")
    dev.WriteRegister(0x10, 0xCAFEF00D)
    print("register 0x10 =", hex(dev.ReadRegister(0x10)))   # raises RuntimeError("Error -N") on failure

    info = hx.hxTDeviceInfo()
    dev.GetDeviceInfo(info)
    flash = info.flashSystem
    sector = flash.minUserSector * flash.sectorSize           # first byte of the first user sector
    dev.FlashEraseSector(sector)
    page = bytearray(b"hello flash".ljust(flash.pageSize, b"\0"))
    dev.FlashWrite(sector, page)
    back = bytearray(flash.pageSize)
    dev.FlashRead(sector, back)
    print("flash reads back:", bytes(back[:11]))
