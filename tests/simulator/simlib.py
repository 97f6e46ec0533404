"""What the tests of the simulated library share: its serials, design and status codes, and calls
that move bytes through its address arguments."""
import ctypes

SERIAL_A, SERIAL_B = b"SIMA000001", b"SIMB000002"
BITSTREAM = b"HXSIMBIT and anything after it"
FIFO_CAPACITY = 16 << 20

NO_ERROR, FAILED, TIMEOUT = 0, -1, -2
INVALID_BITSTREAM, FILE_ERROR, DEVICE_NOT_OPEN, INVALID_ENDPOINT, INVALID_BLOCK_SIZE = -6, -7, -8, -9, -10
I2C_NACK, UNSUPPORTED, FIFO_UNDERFLOW, FIFO_OVERFLOW, ALIGNMENT = -13, -15, -16, -17, -18
INVALID_RESET_PROFILE, INVALID_PARAMETER = -19, -20


def cbuf(data):
    """A ctypes view of a bytearray (zero-copy), for the library's address arguments."""
    return (ctypes.c_char * len(data)).from_buffer(data) if data else None


def read_pipe(lib, d, ep, n, block=None):
    out = bytearray(n)
    if block is None:
        r = lib.hxDrovel_ReadFromPipeOut(d, ep, n, cbuf(out))
    else:
        r = lib.hxDrovel_ReadFromBlockPipeOut(d, ep, block, n, cbuf(out))
    return r, bytes(out)


def write_pipe(lib, d, ep, data, block=None):
    data = bytearray(data)
    if block is None:
        return lib.hxDrovel_WriteToPipeIn(d, ep, len(data), cbuf(data))
    return lib.hxDrovel_WriteToBlockPipeIn(d, ep, block, len(data), cbuf(data))


def counter_words(first, count):
    return b"".join((first + i).to_bytes(4, "little") for i in range(count))


def text_of(fn, *args, size=256):
    buf = ctypes.create_string_buffer(size)
    status = fn(*args, buf)
    return status, buf.value
