// Where the runtime keeps the few pointers every call reads: the wrapped-pointer type, this
// module's type descriptors, the process's state and the interpreter's buffer calls. Their
// definitions share one small section, so a call finds them in one or two cache lines even after
// a library call has moved enough memory to push everything else out of the nearest cache.
#pragma once

#define HX_READ_BY_EVERY_CALL [[gnu::section("hx_every_call")]]
