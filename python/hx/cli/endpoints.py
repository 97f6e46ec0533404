"""The commands on the design's endpoints: ``wires`` (get, set), ``triggers`` (activate, get,
check) and ``pipe`` (read, write)."""

import argparse
import time
from typing import Any, Callable

from ..face import Error
from ..face.endpoints import PIPE_IN, PIPE_OUT, TRIGGER_IN, TRIGGER_OUT, WIRE_IN, WIRE_OUT, EndpointRange
from .io import Bar, PartialTransfer, emit, input_pieces, output, pieces
from .options import MAX_BLOCK_SIZE, MAX_TRANSFER, Options, board, bounded, command, number

__all__ = ["add_commands", "PIPE_CHUNK"]

# Pipe transfers move this much per call, so that a bar moves and memory stays small.
PIPE_CHUNK = 1 << 20


def _wires(args: argparse.Namespace) -> int:
    with board(args) as b:
        if args.action == "get":
            b.update_wire_outs()
            value = b.wire_out(args.endpoint)
            emit(args, "0x%08X" % value, {"endpoint": args.endpoint, "value": value})
        else:
            mask = 0xFFFFFFFF if args.mask is None else args.mask
            b.set_wire_in(args.endpoint, args.value, mask=mask)
            b.update_wire_ins()
            value = b.wire_in(args.endpoint)
            emit(args, "wire-in 0x%02X = 0x%08X" % (args.endpoint, value),
                 {"endpoint": args.endpoint, "value": value, "mask": mask})
    return 0


def _triggers(args: argparse.Namespace) -> int:
    with board(args) as b:
        if args.action == "activate":
            b.trigger_in(args.endpoint, args.bit)
            emit(args, "trigger-in 0x%02X bit %d activated" % (args.endpoint, args.bit),
                 {"endpoint": args.endpoint, "bit": args.bit})
            return 0
        b.update_trigger_outs()
        if args.action == "get":
            vector = b.trigger_out(args.endpoint)
            emit(args, "0x%08X" % vector, {"endpoint": args.endpoint, "vector": vector})
        else:
            triggered = b.is_triggered(args.endpoint, args.mask)
            emit(args, "yes" if triggered else "no", {"endpoint": args.endpoint, "mask": args.mask,
                                                      "triggered": triggered})
    return 0


def _pipe_call(args: argparse.Namespace, plain: Callable[[int, Any], int],
               block: Callable[[int, int, Any], int]) -> Callable[[Any], int]:
    """The transfer of one piece: the block-pipe form when --block-size is given."""
    if args.block_size is None:
        return lambda data: plain(args.endpoint, data)
    return lambda data: block(args.endpoint, args.block_size, data)


def _pipe_read(args: argparse.Namespace) -> int:
    chunk = _chunk(args)
    started = time.perf_counter()
    with board(args) as b, output(args.output) as f, Bar(args.size, "pipe-out 0x%02X" % args.endpoint) as bar:
        buffer = bytearray(min(chunk, args.size))
        done = 0
        for _, piece in pieces(args.size, chunk):
            view = memoryview(buffer)[:piece]
            try:
                _pipe_call(args, b.read_pipe_into, b.read_block_pipe_into)(view)
            except Error as error:
                raise PartialTransfer(error, done, args.size) from None
            f.write(view)
            done += piece
            bar(done, args.size)
        serial = b.serial
    seconds = time.perf_counter() - started
    _report(args, "read", "from pipe-out", serial, args.size, seconds, args.output)
    return 0


def _pipe_write(args: argparse.Namespace) -> int:
    chunk = _chunk(args)
    started = time.perf_counter()
    with input_pieces(args.file, chunk) as (total, data), board(args) as b, \
            Bar(total, "pipe-in 0x%02X" % args.endpoint) as bar:
        done = 0
        for piece in data:
            try:
                _pipe_call(args, b.write_pipe, b.write_block_pipe)(piece)
            except Error as error:
                raise PartialTransfer(error, done, total) from None
            done += len(piece)
            bar(done, total)
        serial = b.serial
    seconds = time.perf_counter() - started
    _report(args, "wrote", "to pipe-in", serial, done, seconds, args.file)
    return 0


def _chunk(args: argparse.Namespace) -> int:
    if args.block_size is None or args.block_size <= 0:
        return PIPE_CHUNK
    block: int = args.block_size
    return max(block, PIPE_CHUNK - PIPE_CHUNK % block)


def _report(args: argparse.Namespace, verb: str, where: str, serial: str, count: int, seconds: float,
            file: str) -> None:
    if verb == "read" and file == "-":  # the data went to standard output, and nothing else goes there
        return
    data = {"serial": serial, "endpoint": args.endpoint, "bytes": count, "seconds": round(seconds, 6), "file": file}
    text = "%s %d bytes %s 0x%02X of %s in %.3f s" % (verb, count, where, args.endpoint, serial, seconds)
    emit(args, text, data)


def _endpoint(endpoints: EndpointRange) -> str:
    return "a %s endpoint (%s)" % (endpoints.kind, endpoints.span)


def add_commands(commands: Any, options: Options) -> None:
    transfer_size = bounded("a transfer", MAX_TRANSFER)
    wires = command(commands, "wires", "read a wire-out or set a wire-in", _wires,
                    [options.serial, options.design, options.json])
    wire_actions = wires.add_subparsers(dest="action", metavar="ACTION", title="actions")
    wire_actions.required = True
    get = command(wire_actions, "get", "latch the wire-outs and print one", _wires, [options.json])
    get.add_argument("endpoint", metavar="EP", type=number, help=_endpoint(WIRE_OUT))
    set_ = command(wire_actions, "set", "set a wire-in and send the wire-ins", _wires, [options.json],
                   epilog="The board's other wire-ins are sent as well, as a newly opened board holds them.")
    set_.add_argument("endpoint", metavar="EP", type=number, help=_endpoint(WIRE_IN))
    set_.add_argument("value", metavar="VALUE", type=number, help="the value")
    set_.add_argument("mask", metavar="MASK", type=number, nargs="?", default=None,
                      help="the bits of VALUE that are set (all by default)")

    triggers = command(commands, "triggers", "activate a trigger-in or read a trigger-out", _triggers,
                       [options.serial, options.design, options.json],
                       epilog="A board keeps its trigger-outs between commands only when a board server holds it "
                              "(hx serve).")
    trigger_actions = triggers.add_subparsers(dest="action", metavar="ACTION", title="actions")
    trigger_actions.required = True
    activate = command(trigger_actions, "activate", "fire one bit of a trigger-in", _triggers, [options.json])
    activate.add_argument("endpoint", metavar="EP", type=number, help=_endpoint(TRIGGER_IN))
    activate.add_argument("bit", metavar="BIT", type=number, help="the bit (0 to 31)")
    get = command(trigger_actions, "get", "latch the trigger-outs and print one's bits", _triggers, [options.json])
    get.add_argument("endpoint", metavar="EP", type=number, help=_endpoint(TRIGGER_OUT))
    check = command(trigger_actions, "check", "latch the trigger-outs and print whether one has a bit of MASK",
                    _triggers, [options.json])
    check.add_argument("endpoint", metavar="EP", type=number, help=_endpoint(TRIGGER_OUT))
    check.add_argument("mask", metavar="MASK", type=number, help="the bits to look at")

    pipe = command(commands, "pipe", "move data through a pipe", _pipe_read, [options.json])
    pipe_actions = pipe.add_subparsers(dest="action", metavar="ACTION", title="actions")
    pipe_actions.required = True
    block = argparse.ArgumentParser(add_help=False)
    block.add_argument("--block-size", metavar="BYTES", type=bounded("a block size", MAX_BLOCK_SIZE), default=None,
                       help="move the data through a block pipe in blocks of this many bytes")
    read = command(pipe_actions, "read", "read from a pipe-out into a file", _pipe_read,
                   [options.serial, options.design, block, options.json])
    read.add_argument("endpoint", metavar="EP", type=number, help=_endpoint(PIPE_OUT))
    read.add_argument("size", metavar="SIZE", type=transfer_size, help="the number of bytes")
    read.add_argument("-o", "--output", metavar="FILE", required=True, help='the file to write ("-" standard output)')
    write = command(pipe_actions, "write", "write a file to a pipe-in", _pipe_write,
                    [options.serial, options.design, block, options.json])
    write.add_argument("endpoint", metavar="EP", type=number, help=_endpoint(PIPE_IN))
    write.add_argument("file", metavar="FILE",
                       help='the file to send ("-" standard input, read as it comes until it ends)')
