"""Write and read back registers and flash, with progress reports.

Run: python examples/flash_and_registers.py

Prints::

    register 0x10 = 0xcafef00d
    registers 0x20..0x22 = [1, 2, 3]
    erasing and writing two sectors:
      1 of 2
      2 of 2
      65536 of 131072
      131072 of 131072
    flash reads back: hello flash
    failed as it should: ReadRegister: Failed (registers are 0x000 to 0x3FF) [-1] (code -1, Failed)
"""
import hx


def report(done: int, total: int) -> None:
    print("  %d of %d" % (done, total))


with hx.open() as board:
    board.configure(b"HXSIMBIT")
    board.write_register(0x10, 0xCAFEF00D)
    print("register 0x10 =", hex(board.read_register(0x10)))
    board.write_registers({0x20: 1, 0x21: 2, 0x22: 3})           # one batch
    print("registers 0x20..0x22 =", board.read_registers([0x20, 0x21, 0x22]))

    flash = board.info.system_flash
    sector = flash.min_user_sector                                # the first sector open to users
    address = sector * flash.sector_size
    print("erasing and writing two sectors:")
    board.flash_erase(sector, 2, progress=report)
    data = b"hello flash".ljust(2 * flash.sector_size, b"\0")   # bytes: read-only buffers are fine
    board.flash_write(address, data, progress=report)
    print("flash reads back:", board.flash_read(address, 11).decode())
    try:
        value = board.read_register(0x400)
    except hx.Error as error:
        print("failed as it should: %s (code %d, %s)" % (error, error.code, error.name))
