"""The endpoint addresses of a design, by kind: the one place that says which addresses are
wire-ins, wire-outs, trigger-ins, trigger-outs, pipe-ins and pipe-outs. The face checks the calls
that return no status against them, and the command line's help names them."""

from typing import NamedTuple

__all__ = ["EndpointRange", "WIRE_IN", "WIRE_OUT", "TRIGGER_IN", "TRIGGER_OUT", "PIPE_IN", "PIPE_OUT"]


class EndpointRange(NamedTuple):
    """The addresses ``first`` to ``last`` of one kind of endpoint ("wire-out")."""

    kind: str
    first: int
    last: int

    def holds(self, address: int) -> bool:
        """True when ``address`` is an endpoint of this kind."""
        return self.first <= address <= self.last

    @property
    def span(self) -> str:
        """The addresses as the messages and the help write them: "0x20 to 0x3F"."""
        return "0x%02X to 0x%02X" % (self.first, self.last)


WIRE_IN = EndpointRange("wire-in", 0x00, 0x1F)
WIRE_OUT = EndpointRange("wire-out", 0x20, 0x3F)
TRIGGER_IN = EndpointRange("trigger-in", 0x40, 0x5F)
TRIGGER_OUT = EndpointRange("trigger-out", 0x60, 0x7F)
PIPE_IN = EndpointRange("pipe-in", 0x80, 0x9F)
PIPE_OUT = EndpointRange("pipe-out", 0xA0, 0xBF)
