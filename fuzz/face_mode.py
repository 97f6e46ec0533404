"""Mode ``face``: every public callable of the PEP 8 face, with hostile arguments and in every state.

Entry points: ``hx.open``, ``hx.boards``, ``hx.watch``, ``hx.emulate_connection``, ``hx.Board(...)``,
the enumerations and error classes called as constructors; every public method and property of
every object the face hands out (boards open, configured, closed, deleted under the face and
foreign; watchers before, in and after their context, and their async form; settings; scripts;
clocks and their outputs; sensors and descriptions) and of the records and containers (their
sequence API, ``copy.copy``, ``copy.deepcopy``, pickling and unpickling of crafted states).
Arguments are drawn by parameter name (endpoints, sizes, buffers, paths, texts, callbacks), now
and then from the whole hostile pool.

Besides the kind and text of what is raised, the mode checks what the face promises:

- a setting stored reads back as it was stored; a script's ``echo`` returns its arguments; a
  device ID set reads back;
- a record or container equals itself, its copies and its unpickled form, and a change to a copy
  leaves the original as it was; a state with a field missing does not unpickle;
- an error the face's constructors accepted can be printed, shown and pickled;
- a watcher's ``events`` and ``get`` end quietly, never with a library failure.
"""

import asyncio
import copy
import inspect
import operator
import pickle
import tempfile

import hostile
from child import Child
from oracle import Finding, face_allowed, judge_face, judge_object_buffers

ENDPOINTS = [0x00, 0x1F, 0x20, 0x3F, 0x40, 0x5F, 0x60, 0x7F, 0x80, 0x9F, 0xA0, 0xA1, 0xA2, 0xBF, 0xC0, 0xFF, -1,
             2 ** 31, 2 ** 32 + 0xA0, 2 ** 70]
SIZES = [0, 1, 3, 4, 15, 16, 17, 1024, 4096, 1 << 16, 1 << 20, -1, -16, 2 ** 31 - 1, 2 ** 31, 2 ** 32, 2 ** 64, 10 ** 30]
# transfer time-outs stay short and finite, so that a read nothing fills ends (a wait without limit
# there is documented, not a hang)
MILLISECONDS = [1, 5, 20, 2 ** 31, 2 ** 40, -2 ** 40, 1.5, "20"]
BOARD_TIMEOUTS = [0.001, 0.02, -1.0, -1e300, float("nan"), float("-inf"), "x", 2 ** 40]
WAIT_TIMEOUTS = [0, 0.0, 0.001, 0.01, -1, float("nan"), 1e300, float("-inf"), "x"]
SERIALS = ["", "SIMA000001", "SIMB000002", "FUZZ0001", "FUZZ0002", "SIMX", "a\x00b", "\udcff", "x" * 300]
REALMS = [None, "", "local", "test", "nowhere", "a\x00b", "\udcff"]
KEYS = ["gain", "name", "", "a\x00b", "\x00", "k" * 300, "\udcff", "\u00e9", "x\x00"]


class FaceChild(Child):
    calls_per_child = 4000
    watch_every = 8

    def build(self):
        import _hx
        import hx

        self.hx, self._hx = hx, _hx
        self.allowed = face_allowed()
        self.compat_allowed = self.allowed + (RuntimeError,)
        self.directory = tempfile.mkdtemp(prefix="hx-fuzz-")
        self.design = hostile.temporary_design(self.directory)
        self.plain = hostile.plain()
        self.ints = hostile.INTS + hostile.int_likes()
        self.buffers = hostile.buffer_arguments()
        self.texts = hostile.TEXTS + [hostile.RaisingText("SIMA000001"), hostile.RaisingText("gain")]
        self.boards = []
        self.watchers = []
        self.objects = []  # everything else the face handed out: settings, scripts, clocks, ...
        self.records = []
        self.errors = []
        self.connected = set()
        for _ in range(2):
            self.new_board()
        self.new_watcher()
        self.new_values()
        self.module_calls = {
            "hx.open": hx.open, "hx.boards": hx.boards, "hx.watch": hx.watch,
            "hx.emulate_connection": hx.emulate_connection, "hx.Board": hx.Board,
        }
        self.enums = [getattr(hx, n) for n in ("Status", "BoardModel", "Interface", "UsbSpeed", "SensorType",
                                               "ConfigurationMethod", "FpgaVendor", "Product", "ClockSource22150",
                                               "DividerSource22150", "ClockSource22393", "Realm")]
        self.error_classes = [v for v in vars(hx).values() if isinstance(v, type) and issubclass(v, hx.Error)]

    def finish(self):
        for watcher in self.watchers:
            self.quietly(watcher.close)
        for board in self.boards:
            self.quietly(board.close)
        for serial in list(self.connected):
            self.quietly(self.hx.emulate_connection, serial, False)
        del self.boards[:], self.watchers[:], self.objects[:], self.records[:], self.errors[:]
        import shutil

        shutil.rmtree(self.directory, ignore_errors=True)

    def entries(self):
        return 0  # the face's entry points are counted as they are reached

    # --- helpers -----------------------------------------------------------------------------
    @staticmethod
    def quietly(function, *args):
        try:
            return function(*args)
        except BaseException:
            return None

    def attempt(self, entry, function, *args, check_text=True, read_only=False, **kwargs):
        """Calls a face entry point; (True, result) or (False, the exception), judged.

        ``check_text`` False: a compatibility class, whose messages may name C++ types and whose
        library failures may be RuntimeError, as documented. ``read_only``: setting or deleting an
        attribute that has no setter or deleter, which raises Python's own AttributeError."""
        self.entered(entry, *args)
        try:
            result = function(*args, **kwargs)
        except Finding:
            raise
        except BaseException as error:
            written = judge_object_buffers(entry)
            if written is not None:
                raise written
            if isinstance(error, KeyboardInterrupt):
                return False, error  # a callback of the fuzzer's raised it: the caller's own
            if read_only and isinstance(error, AttributeError):
                return False, error
            finding = judge_face(entry, error, self.allowed if check_text else self.compat_allowed, check_text)
            if finding is not None:
                raise finding
            return False, error
        written = judge_object_buffers(entry)
        if written is not None:
            raise written
        return True, result

    def keep(self, value, into):
        if len(into) > 24:
            into[self.random.randrange(len(into))] = value
        else:
            into.append(value)

    # --- making things -----------------------------------------------------------------------
    def new_board(self):
        hx = self.hx
        how = self.random.randrange(6)
        board = None
        if how == 0:
            board = self.quietly(hx.Board, hx.hxCDrovel())  # foreign: never opened
        else:
            serial = self.choice(["", "SIMA000001", "SIMB000002"] + sorted(self.connected))
            board = self.quietly(hx.open, serial) if how != 5 else self.quietly(lambda: hx.open(serial, realm="test"))
        if board is None:
            return
        self.quietly(board.set_timeout, 20)
        if self.chance(0.7):
            self.quietly(board.configure, hostile.design_bytes() if self.chance(0.5) else self.design)
        fate = self.random.random()
        if fate < 0.1:
            self.quietly(board.close)
        elif fate < 0.2:
            self.quietly(self._hx.delete_hxCDrovel, board.device)
        self.keep(board, self.boards)

    def new_watcher(self):
        watcher = self.quietly(self.hx.watch, self.choice([None, None, "test", "local"]))
        if watcher is None:
            return
        state = self.random.randrange(3)
        if state >= 1:
            self.quietly(watcher.start)
        if state == 2:
            self.quietly(watcher.close)
        self.keep(watcher, self.watchers)

    def new_values(self):
        hx = self.hx
        makers = [lambda: hx.hxTDeviceInfo(), lambda: hx.hxTFPGAResetProfile(), lambda: hx.hxTRegisterEntry(address=3),
                  lambda: hx.hxTTriggerEntry(), lambda: hx.hxTFlashLayout(), lambda: hx.hxTDeviceSensor(),
                  lambda: hx.hxTDeviceMatchInfo(),
                  lambda: hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=i, data=i) for i in range(3)]),
                  lambda: hx.hxStrings(["a", "b", "c"]), lambda: hx.hxStrings(),
                  lambda: hx.hxCScriptValues([hx.hxCScriptValue(1), hx.hxCScriptValue("a")]),
                  lambda: hx.hxDeviceSensors(2)]
        for make in makers:
            value = self.quietly(make)
            if value is not None:
                self.keep(value, self.records)

    # --- arguments by name -------------------------------------------------------------------
    def value_for(self, name, owner=None):
        if self.chance(0.1):
            return self.choice(self.plain)
        if name in ("endpoint",):
            return self.choice(ENDPOINTS + self.ints) if self.chance(0.3) else self.choice(ENDPOINTS)
        if name in ("size", "count", "block_size", "sector", "address", "value", "mask", "bit", "method", "n"):
            return self.choice(SIZES + self.ints)
        if name == "milliseconds":
            return self.choice(MILLISECONDS)
        if name == "timeout":
            return self.choice(WAIT_TIMEOUTS if not isinstance(owner, self.hx.Board) else BOARD_TIMEOUTS)
        if name in ("buffer", "data"):
            return self.choice(self.buffers)
        if name == "design":
            return self.choice(self.buffers + hostile.paths() + [self.design, hostile.Path(self.design), "/dev/null"])
        if name in ("path", "file", "directory"):
            return self.choice(hostile.paths() + self.texts + [self.design, self.directory, None])
        if name == "serial":
            return self.choice(SERIALS + self.texts)
        if name == "realm":
            return self.choice(REALMS + [self.hx.Realm.TEST, 5])
        if name in ("key",):
            return self.choice(KEYS + self.texts)
        if name in ("code",):
            return self.choice(hostile.SCRIPTS + [None, 5, b"return 1"])
        if name == "name":
            return self.choice(["echo", "f", "g", "h", "missing", "", "a\x00b", "print", 5])
        if name == "progress":
            return self.choice([None, lambda d, t: None, hostile.raising_callable, hostile.interrupting_callable,
                                self.closer(), self.deleter(), 5])
        if name in ("eeprom", "connected", "enabled"):
            return self.choice([True, False, 0, 1, None, hostile.RaisingBool(), "yes"])
        if name == "clock":
            clocks = [o for o in self.objects if isinstance(o, self.hx.Clock)]
            return self.choice(clocks + [None, 5]) if clocks else None
        if name == "profile":
            return self.choice(self.records + [None])
        if name in ("addresses",):
            return self.choice([[1, 2, 3], [], [2 ** 32], [hostile.RaisingIndex()], hostile.RaisingIterable(1, 2),
                                (x for x in range(4)), "abc", None, [hostile.Index(7)] * 3, list(range(300))])
        if name == "values":
            return self.choice([{1: 2, 3: 4}, [(1, 2)], [(1,)], [1], {2 ** 32: 1}, {1: -1}, hostile.Mapping(),
                                [(hostile.RaisingIndex(), 1)], hostile.RaisingIterable((1, 2), 2), None, []])
        if name == "device":
            return self.choice([b.device for b in self.boards] + [self.hx.hxCDrovel(), None, 5])
        if name == "device_device":
            return self.choice(self.boards)
        return self.choice(self.plain + self.texts)

    def closer(self):
        boards = list(self.boards)
        return lambda d, t: [self.quietly(b.close) for b in boards[:1]]

    def deleter(self):
        boards = list(self.boards)
        return lambda d, t: [self.quietly(self._hx.delete_hxCDrovel, b.device) for b in boards[:1]]

    def arguments(self, function, owner):
        """Positional arguments and keywords for ``function``, by its signature; counts from one
        below what it needs to one past what it takes."""
        try:
            parameters = [p for p in inspect.signature(function).parameters.values() if p.name != "self"]
        except (TypeError, ValueError):
            parameters = []
        positional = [p for p in parameters if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
        keywords = [p for p in parameters if p.kind == p.KEYWORD_ONLY]
        required = sum(1 for p in positional if p.default is p.empty)
        low, high = max(0, required - 1), len(positional) + 1
        if self.chance(0.8):
            low = required
            high = len(positional)
        count = self.random.randint(low, max(low, high))
        args = [self.value_for(p.name, owner) for p in positional[:count]]
        args += [self.choice(self.plain) for _ in range(count - len(args))]
        kwargs = {}
        for p in keywords:
            if self.chance(0.5):
                kwargs[p.name] = self.value_for(p.name, owner)
        if any(p.kind == p.VAR_POSITIONAL for p in parameters) and self.chance(0.7):
            args += [self.value_for("any") for _ in range(self.random.randint(0, 3))]
        return args, kwargs

    # --- the steps ---------------------------------------------------------------------------
    def step(self):
        which = self.random.random()
        if which < 0.03:
            self.new_board()
        elif which < 0.05:
            self.new_watcher()
        elif which < 0.07:
            self.new_values()
        elif which < 0.12:
            self.module_call()
        elif which < 0.55:
            self.poke(self.choice(self.boards) if self.boards else None)
        elif which < 0.65:
            self.poke(self.choice(self.objects) if self.objects else None)
        elif which < 0.73:
            self.watch_step()
        elif which < 0.86:
            self.value_step()
        elif which < 0.90:
            self.error_step()
        elif which < 0.93:
            self.enum_step()
        else:
            self.round_trip()

    def module_call(self):
        name = self.choice(sorted(self.module_calls))
        function = self.module_calls[name]
        if name == "hx.emulate_connection":
            serial = self.choice(["FUZZ0001", "FUZZ0002", "SIMA000001"] + SERIALS)
            connected = self.choice([True, False, True, 1, None, hostile.RaisingBool()])
            ok, _ = self.attempt(name, function, serial, connected)
            if ok and serial.startswith("FUZZ"):
                (self.connected.add if connected else self.connected.discard)(serial)
            return
        if name == "hx.Board":
            args = [self.value_for("device")] if self.chance(0.9) else []
        else:
            args, kwargs = self.arguments(function, None)
            if name == "hx.open":
                args, kwargs = (args[:1], {"realm": self.value_for("realm")} if self.chance(0.3) else {})
                ok, result = self.attempt(name, function, *args, **kwargs)
                if ok:
                    self.quietly(result.set_timeout, 20)
                    self.keep(result, self.boards)
                return
            ok, result = self.attempt(name, function, *args, **kwargs)
            if ok and isinstance(result, self.hx.Watcher):
                self.keep(result, self.watchers)
            elif ok and isinstance(result, list):
                for value in result[:4]:
                    self.keep(value, self.objects)
            return
        ok, result = self.attempt(name, function, *args)
        if ok:
            self.keep(result, self.boards)

    def poke(self, target):
        """One public attribute of ``target``: a property read, set or deleted, or a method called."""
        if target is None:
            return
        # "this" is the compatibility classes' own storage: replacing it breaks the object by design
        names = [n for n in dir(type(target)) if not n.startswith("_") and n != "this"]
        if not names:
            return
        name = self.choice(names)
        entry = "%s.%s" % (type(target).__name__, name)
        face = not isinstance(target, self.hx.Proxy)  # the compatibility classes' messages may name C++ types
        raw = inspect.getattr_static(type(target), name, None)
        if isinstance(raw, property) or (raw is not None and hasattr(raw, "__set__") and not callable(raw)):
            action = self.random.random()
            if action < 0.6:
                ok, value = self.attempt(entry, getattr, target, name, check_text=face)
            elif action < 0.95:
                ok, value = self.attempt(entry + "=", setattr, target, name, self.value_for(name, target),
                                         check_text=face, read_only=getattr(raw, "fset", True) is None)
            else:
                # a property without a deleter, or a native attribute (no property) that cannot be
                # deleted, refuses with Python's own AttributeError
                undeletable = raw.fdel is None if isinstance(raw, property) else True
                ok, value = self.attempt(entry + " del", delattr, target, name, check_text=face,
                                         read_only=undeletable)
            if ok:
                self.collect(value)
            return
        member = self.quietly(getattr, target, name)
        if not callable(member):
            self.collect(member)
            return
        if name in ("events", "get") and isinstance(target, self.hx.Watcher):
            self.watch_step(target)
            return
        args, kwargs = self.arguments(member, target)
        ok, value = self.attempt(entry, member, *args, check_text=face, **kwargs)
        if ok:
            self.collect(value)

    def collect(self, value):
        """Keeps what the face handed out for later steps."""
        hx = self.hx
        if isinstance(value, (hx.Settings, hx.Script, hx.Clock, hx.Sensor, hx.BoardInfo, hx.FlashLayout, hx.Event)):
            self.keep(value, self.objects)
        elif isinstance(value, (list, tuple)) and value and not isinstance(value[0], (int, str, bytes)):
            for item in value[:4]:
                self.collect(item)
        elif isinstance(value, dict):
            for item in list(value.values())[:4]:
                self.collect(item)
        elif isinstance(value, hx.Proxy):
            self.keep(value, self.records)
        elif (type(value).__module__ or "").startswith("hx") and not isinstance(value, (type, int, str, float)):
            self.keep(value, self.objects)  # a clock's outputs and synthesisers, and the like

    # --- watchers ----------------------------------------------------------------------------
    def watch_step(self, watcher=None):
        if watcher is None:
            if not self.watchers:
                return
            watcher = self.choice(self.watchers)
        if self.chance(0.3):
            serial = self.choice(["FUZZ0001", "FUZZ0002"])
            connect = serial not in self.connected
            if self.quietly(self.hx.emulate_connection, serial, connect) is None:
                (self.connected.add if connect else self.connected.discard)(serial)
        how = self.random.randrange(4)
        timeout = self.choice(WAIT_TIMEOUTS)
        if how == 0:
            self.waiting("Watcher.events", lambda: [e for _, e in zip(range(3), watcher.events(timeout))])
        elif how == 1:
            self.waiting("Watcher.get", watcher.get, timeout)
        elif how == 2:
            self.waiting("Watcher.__aiter__", lambda: asyncio.run(self.async_events(watcher)))
        else:
            self.waiting("Watcher.__enter__", lambda: self.in_context(watcher))

    def waiting(self, entry, function, *args):
        ok, error = self.attempt(entry, function, *args)
        if not ok and isinstance(error, self.hx.Error):
            raise Finding("a waiter raised a library failure", entry, "%s: %s" % (type(error).__name__, error))

    async def async_events(self, watcher):
        async def take():
            async with watcher:
                async for event in watcher:
                    return event
        try:
            return await asyncio.wait_for(take(), 0.02)
        except asyncio.TimeoutError:
            return None

    def in_context(self, watcher):
        with watcher as w:
            for _ in zip(range(2), w.events(0.001)):
                pass
        return list(watcher.events(0))

    # --- records and containers ----------------------------------------------------------------
    def value_step(self):
        if not self.records:
            return
        value = self.choice(self.records)
        kind = type(value).__name__
        how = self.random.randrange(9)
        if how == 0:
            self.equal_to_itself(kind, value)
        elif how == 1:
            self.copies(kind, value)
        elif how == 2:
            self.crafted_state(kind, value)
        elif self.is_sequence(value):
            self.sequence_step(kind, value)
        else:
            self.poke(value)

    def is_sequence(self, value):
        import collections.abc

        return isinstance(value, collections.abc.MutableSequence)

    def equal_to_itself(self, kind, value):
        ok, equal = self.attempt(kind + ".__eq__", operator.eq, value, value, check_text=False)
        if ok and equal is not True:
            raise Finding("a value unequal to itself", kind + ".__eq__", repr(value)[:200])

    def copies(self, kind, value):
        for name, make in (("copy.copy", copy.copy), ("copy.deepcopy", copy.deepcopy),
                           ("pickle", lambda v: pickle.loads(pickle.dumps(v)))):
            entry = "%s %s" % (kind, name)
            before = self.quietly(len, value) if self.is_sequence(value) else None
            # values compare by value: they copy and pickle, and a copy is equal; objects compared
            # by identity (a device object, a script engine: handles on one native object) promise
            # neither, and may refuse to be pickled
            by_value = type(value).__eq__ is not object.__eq__
            ok, copied = self.attempt(entry, make, value, check_text=False)
            if not ok:
                if by_value and isinstance(copied, TypeError) and "pickle" in str(copied):
                    raise Finding("a value that does not copy", entry, str(copied)[:300])
                continue
            ok, equal = self.attempt(entry + " ==", operator.eq, copied, value, check_text=False)
            if by_value and ok and equal is not True:
                raise Finding("a copy unequal to its original", entry, repr(value)[:200])
            if before:
                self.quietly(copied.clear)
                after = self.quietly(len, value)
                if after != before:
                    raise Finding("a copy sharing its original's storage", entry,
                                  "clearing the copy left the original with %r of %d elements" % (after, before))

    def crafted_state(self, kind, value):
        ok, reduced = self.attempt(kind + ".__reduce__", lambda: value.__reduce__(), check_text=False)
        if not ok or not isinstance(reduced, tuple) or len(reduced) < 2:
            return
        rebuild, args = reduced[0], list(reduced[1])
        state_at = next((i for i, a in enumerate(args) if isinstance(a, dict)), None)
        entry = "%s unpickle" % kind
        if state_at is None:
            args = [self.choice(self.plain) if self.chance(0.5) else a for a in args]
            self.attempt(entry, rebuild, *args, check_text=False)
            return
        state = dict(args[state_at])
        how = self.random.randrange(5)
        missing = None
        if how == 0 and state:
            missing = self.choice(sorted(state))
            del state[missing]
        elif how == 1 and state:
            state[self.choice(sorted(state))] = self.choice(self.plain + [[1], {"x": 1}, {}])
        elif how == 2:
            state[self.choice(["nothing", "this", "__class__", 5])] = 1
        elif how == 3:
            state = self.choice([[], 5, None, "abc", [("address", 1)]])
        else:
            for field in list(state)[:2]:
                state[field] = self.choice(self.plain)
        args[state_at] = state
        ok, rebuilt = self.attempt(entry, rebuild, *args, check_text=False)
        if ok and missing is not None:
            raise Finding("a state missing a field unpickled", entry, "field %r left out" % missing)

    def sequence_step(self, kind, value):
        element = self.element_for(value)
        ops = [
            ("append", lambda: value.append(element)), ("extend", lambda: value.extend(self.choice([[element] * 2, [],
                                                       hostile.RaisingIterable(element, 2), [None], "ab"]))),
            ("insert", lambda: value.insert(self.choice(SIZES + self.ints[:8]), element)),
            ("pop", lambda: value.pop(*self.choice([(), (0,), (-1,), (2 ** 70,), ("x",), (hostile.Index(0),)]))),
            ("remove", lambda: value.remove(element)), ("index", lambda: value.index(element)),
            ("count", lambda: value.count(element)), ("reverse", lambda: value.reverse()),
            ("__contains__", lambda: element in value), ("__getitem__", lambda: value[self.key()]),
            ("__setitem__", lambda: value.__setitem__(self.key(), self.choice([element, [element], [], None]))),
            ("__delitem__", lambda: value.__delitem__(self.key())), ("__iter__", lambda: list(value)),
            ("__reversed__", lambda: list(reversed(value))), ("__iadd__", lambda: value.__iadd__([element])),
            ("__eq__ list", lambda: value == list(value)), ("clear", lambda: value.clear()),
            ("__len__", lambda: len(value)),
        ]
        name, op = self.choice(ops)
        ok, result = self.attempt("%s.%s" % (kind, name), op, check_text=False)
        if ok and name == "__eq__ list" and result is not True:
            raise Finding("a container unequal to the list of its elements", kind + ".__eq__", repr(value)[:200])

    def element_for(self, container):
        hx = self.hx
        kinds = {"hxStrings": lambda: self.choice(["a", "", "a\x00b", "\udcff", 5]),
                 "hxTRegisterEntries": lambda: hx.hxTRegisterEntry(address=self.random.randrange(4)),
                 "hxDeviceSensors": lambda: hx.hxTDeviceSensor(),
                 "hxCScriptValues": lambda: self.choice([hx.hxCScriptValue(1), hx.hxCScriptValue("a"),
                                                         hx.hxCScriptValue(True)])}
        make = kinds.get(type(container).__name__)
        if make is None or self.chance(0.1):
            return self.choice(self.plain)
        return self.quietly(make)

    def key(self):
        return self.choice([0, 1, -1, 2, 100, -100, 2 ** 70, slice(None), slice(1, None), slice(None, None, -1),
                            slice(0, 0, 0), slice(None, None, 2), slice(2 ** 70, None), "x", 1.5, hostile.Index(0),
                            hostile.RaisingIndex()])

    # --- errors and enumerations ---------------------------------------------------------------
    def error_step(self):
        cls = self.choice(self.error_classes)
        entry = "hx.%s" % cls.__name__
        args = [self.choice(["boom", "", "a\x00b", 5, None, b"x", hostile.RaisingText("t")] + self.plain[:5])]
        if self.chance(0.7):
            args.append(self.choice([-1, -8, 0, 1, 12345, -2 ** 40, "x", None, hostile.Index(-2), 1.5]))
        if self.chance(0.5):
            args.append(self.choice(["ReadFromPipeOut", "", 5, None]))
        if self.chance(0.05):
            args.append(1)
        ok, error = self.attempt(entry, cls, *args)
        if not ok:
            return
        for name, use in (("str", str), ("repr", repr), ("name", lambda e: e.name),
                          ("pickle", lambda e: str(pickle.loads(pickle.dumps(e))))):
            try:
                use(error)
            except hostile.Hostile:
                pass  # a str subclass of the caller's that cannot print itself
            except Exception as failure:
                raise Finding("an accepted error that cannot be used", "%s %s" % (entry, name),
                              "%s(%r): %s: %s" % (cls.__name__, args, type(failure).__name__, failure))
        self.keep(error, self.errors)

    def enum_step(self):
        enum = self.choice(self.enums)
        value = self.choice(self.ints + [None, "SUPER", "x", 1.0] + hostile.TEXTS[:8])
        self.attempt("hx.%s" % enum.__name__, enum, value)

    # --- what the face promises to keep ----------------------------------------------------------
    def round_trip(self):
        boards = [b for b in self.boards if self.quietly(lambda: b.is_open)]
        if not boards:
            return
        board = self.choice(boards)
        how = self.random.randrange(3)
        if how == 0:
            ok, settings = self.attempt("Board.settings", lambda: board.settings)
            if not ok:
                return
            key = self.value_for("key")
            value = self.choice(["x", "x\x00y", "", "\u00e9", "\udcff", "v" * 300, 0, 7, 2 ** 32 - 1, 2 ** 32, -1,
                                 hostile.Index(5), True, 1.5, None])
            ok, _ = self.attempt("Settings.__setitem__", settings.__setitem__, key, value)
            if not ok:
                return
            expected = value if isinstance(value, str) else operator.index(value)
            ok, got = self.attempt("Settings.__getitem__", settings.__getitem__, key)
            if not ok or got != expected or type(got) is not type(expected):
                raise Finding("a setting that reads back otherwise", "Settings.__setitem__",
                              "settings[%r] = %r read back %r" % (key, value, got))
        elif how == 1:
            ok, script = self.attempt("Board.lua", board.lua, "function echo(...) return ... end")
            if not ok:
                return
            args = [self.choice(["p", "p\x00q", "", "\u00e9", "\udcff", 0, -1, 2 ** 31 - 1, 2 ** 31, True, False,
                                 b"", b"a\x00b", bytearray(3), memoryview(b"xyz"), hostile.Index(4), 1.5, None]
                                + self.buffers) for _ in range(self.random.randint(0, 3))]
            ok, results = self.attempt("Script.call", script.call, "echo", *args)
            if not ok:
                return
            expected = tuple(self.script_value(a) for a in args)
            if results != expected:
                raise Finding("a script argument that comes back otherwise", "Script.call",
                              "echo%r returned %r" % (tuple(args), results))
        else:
            value = self.choice(["fuzz", "", "a\x00b", "\udcff", "\u00e9" * 16, "x" * 32, "x" * 33])
            ok, _ = self.attempt("Board.device_id=", setattr, board, "device_id", value)
            if ok:
                ok, got = self.attempt("Board.device_id", getattr, board, "device_id")
                if ok and got != value:
                    raise Finding("a device ID that reads back otherwise", "Board.device_id",
                                  "%r read back %r" % (value, got))

    @staticmethod
    def script_value(value):
        if isinstance(value, (bool, str)):
            return value
        if isinstance(value, int) or hasattr(type(value), "__index__"):
            return operator.index(value)
        return memoryview(value).tobytes()

