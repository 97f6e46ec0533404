"""Mode ``threads``: boards, watchers and containers shared by threads that close and delete them.

Each step is a round: a small world (two boards opened twice over, configured, with short
time-outs; a started watcher; shared containers, records and buffers), then a few threads started
together at a barrier, each running a random list of operations on the shared objects: long
transfers through the face, through ``hx._native`` and through the compatibility methods, register
batches into the shared containers, settings, sensors, scripts, waits on the watcher, container
changes, and the destructive ones: ``Board.close``, ``_hx.delete_hxCDrovel`` of a board's device,
``Watcher.close``, deletes of containers, test boards connected and removed. Every thread is
joined with a time-out; one still running is a hang (every stack is printed).

Judged as in the face mode (kinds and texts of the face's exceptions; the compatibility classes
may raise RuntimeError and name C++ types), and a waiter of a watcher closed by another thread
must end quietly, never with a library failure.
"""

import faulthandler
import os
import sys
import threading

import hostile
from child import Child
from oracle import HANG_EXIT, Finding, face_allowed, judge_face

THREADS = 4
JOIN_SECONDS = 90
BIG = 1 << 22  # long enough a transfer that another thread acts while it runs


class ThreadChild(Child):
    calls_per_child = 400  # rounds
    call_seconds = JOIN_SECONDS * 2
    watch_every = 1

    def build(self):
        import _hx
        import hx
        import hx._native as native

        self.hx, self._hx, self.native = hx, _hx, native
        self.allowed = face_allowed()
        self.compat_allowed = self.allowed + (RuntimeError,)
        self.lock = threading.RLock()
        self.found_in_threads = []
        self.big = bytes(BIG)

    def note(self, *what):
        with self.lock:
            Child.note(self, *what)

    def entered(self, entry, *args):
        with self.lock:
            self.note(self.calls, entry, threading.current_thread().name)
            self.calls += 1
            self.hit.add(entry)

    # --- a round -----------------------------------------------------------------------------
    def world(self):
        hx = self.hx
        boards = []
        for serial in ("SIMA000001", "SIMB000002", "SIMA000001"):
            try:
                board = hx.open(serial)
            except hx.Error:
                continue
            board.set_timeout(20)
            try:
                board.configure(hostile.design_bytes())
            except hx.Error:
                pass
            boards.append(board)
        watcher = hx.watch()
        watcher.start()
        containers = [hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=i) for i in range(64)]),
                      hx.hxStrings(["a", "b", "c"]), hx.hxCScriptValues([hx.hxCScriptValue(1)]),
                      hx.hxTRegisterEntries(8)]
        scripts = []
        for board in boards[:1]:
            try:
                scripts.append(board.lua("function echo(...) return ... end"))
            except hx.Error:
                pass
        return {"boards": boards, "watcher": watcher, "containers": containers, "scripts": scripts,
                "buffers": [bytearray(BIG), bytearray(BIG), bytearray(4096)]}

    def step(self):
        world = self.world()
        count = self.random.choice([2, 3, THREADS, THREADS])
        barrier = threading.Barrier(count)
        plans = [[self.operation(world) for _ in range(self.random.randint(3, 24))] for _ in range(count)]
        threads = [threading.Thread(target=self.run_plan, args=(barrier, plan), name="fuzz-%d" % n, daemon=True)
                   for n, plan in enumerate(plans)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(JOIN_SECONDS)
            if thread.is_alive():
                self.note("HANG in", thread.name)
                print("HANG seed %d: thread %s still running after %d s" % (self.seed, thread.name, JOIN_SECONDS),
                      flush=True)
                faulthandler.dump_traceback(all_threads=True)
                sys.stderr.flush()
                os._exit(HANG_EXIT)
        self.clean(world)
        with self.lock:
            found, self.found_in_threads = self.found_in_threads, []
        for finding in found:
            self.found(finding)

    def clean(self, world):
        world["watcher"].close()
        for board in world["boards"]:
            try:
                board.close()
            except Exception:
                pass  # a deleted device: the face's message is judged where it is called
        for serial in ("FUZZT001", "FUZZT002"):
            try:
                self.hx.emulate_connection(serial, False)
            except self.hx.Error:
                pass

    def run_plan(self, barrier, plan):
        try:
            barrier.wait(JOIN_SECONDS)
        except threading.BrokenBarrierError:
            return
        for entry, function, args, kind in plan:
            self.entered(entry)
            try:
                function(*args)
            except BaseException as error:
                finding = self.judge(entry, error, kind)
                if finding is not None:
                    with self.lock:
                        self.found_in_threads.append(finding)

    def judge(self, entry, error, kind):
        if kind == "waiter":
            if isinstance(error, self.hx.Error):
                return Finding("a waiter raised a library failure", entry, "%s: %s" % (type(error).__name__, error))
            if isinstance(error, ValueError) and "closed" in str(error):
                return None  # the watcher was closed before this wait began
        if kind == "compat":
            return judge_face(entry, error, self.compat_allowed, check_text=False)
        return judge_face(entry, error, self.allowed)

    # --- the operations ----------------------------------------------------------------------
    def operation(self, world):
        """(entry, function, args, kind): kind is "face", "compat" or "waiter"."""
        hx, _hx, native = self.hx, self._hx, self.native
        boards, watcher = world["boards"], world["watcher"]
        board = self.choice(boards) if boards else None
        buffer = self.choice(world["buffers"])
        container = self.choice(world["containers"])
        r = self.random.random()
        if board is None or r < 0.08:
            serial = self.choice(["FUZZT001", "FUZZT002"])
            return ("hx.emulate_connection", hx.emulate_connection, (serial, self.chance(0.5)), "face")
        if r < 0.22:
            name, args = self.choice([("read_pipe_into", (0xA0, buffer)), ("write_pipe", (0x80, self.big)),
                                      ("write_block_pipe", (0x80, 1024, self.big)),
                                      ("read_block_pipe_into", (0xA0, 1024, buffer)),
                                      ("flash_write", (0x100000, bytes(4096))), ("flash_read", (0x100000, 4096)),
                                      ("i2c_write", (0x50, b"ab")), ("wire_out", (0x20,)), ("read_pipe", (0xA2, 16)),
                                      ("set_wire_in", (0, 5)), ("update_wire_ins", ()), ("read_registers", (range(8),)),
                                      ("sensors", ()), ("info", None), ("serial", None), ("settings", None)])
            if args is None:
                return ("Board." + name, getattr, (board, name), "face")
            return ("Board." + name, getattr(board, name), args, "face")
        if r < 0.32:
            device = board.device
            name, function, args = self.choice([
                ("_native.write_pipe", native.write_pipe, (device, 0x80, self.big)),
                ("_native.write_block_pipe", native.write_block_pipe, (device, 0x80, 1024, self.big)),
                ("_native.flash_write", native.flash_write, (device, 0x100000, bytes(4096))),
                ("_native.i2c_write", native.i2c_write, (device, 0x50, b"xy")),
                ("hxCDrovel_ReadFromPipeOut", _hx.hxCDrovel_ReadFromPipeOut, (device, 0xA0, buffer)),
                ("hxCDrovel_WriteToPipeIn", _hx.hxCDrovel_WriteToPipeIn, (device, 0x80, bytearray(self.big))),
                ("hxCDrovel_ReadRegisters", _hx.hxCDrovel_ReadRegisters, (device, container)),
                ("hxCDrovel_WriteRegisters", _hx.hxCDrovel_WriteRegisters, (device, container)),
                ("hxCDrovel_GetDeviceInfo", _hx.hxCDrovel_GetDeviceInfo, (device, hx.hxTDeviceInfo())),
            ])
            return (name, function, args, "compat")
        if r < 0.42:
            return self.container_operation(container)
        if r < 0.52:
            timeout = self.choice([0, 0.001, 0.01, 0.05])
            if self.chance(0.5):
                return ("Watcher.events", lambda: [e for _, e in zip(range(4), watcher.events(timeout))], (),
                        "waiter")
            return ("Watcher.get", watcher.get, (timeout,), "waiter")
        if r < 0.58 and world["scripts"]:
            script = self.choice(world["scripts"])
            return ("Script.call", script.call, ("echo", 1, "a", b"xyz"), "face")
        if r < 0.64:
            settings_board = board

            def settings():
                s = settings_board.settings
                s["k%d" % self.random.randrange(4)] = self.random.randrange(100)
                return dict(s)
            return ("Board.settings", settings, (), "face")
        # the destructive ones
        name, function, args = self.choice([
            ("Board.close", board.close, ()),
            ("delete_hxCDrovel", _hx.delete_hxCDrovel, (board.device,)),
            ("Watcher.close", watcher.close, ()),
            ("delete_" + type(container).__name__, getattr(_hx, "delete_" + type(container).__name__), (container,)),
            ("hxCDrovel.Close", board.device.Close, ()),
        ])
        return (name, function, args, "compat" if not name.startswith(("Board", "Watcher")) else "face")

    def container_operation(self, container):
        hx = self.hx
        element = {"hxTRegisterEntries": lambda: hx.hxTRegisterEntry(address=1), "hxStrings": lambda: "s",
                   "hxCScriptValues": lambda: hx.hxCScriptValue(2)}[type(container).__name__]()
        name, function, args = self.choice([
            ("append", container.append, (element,)), ("clear", container.clear, ()),
            ("resize", container.resize, (self.choice([0, 1, 200, 5000]),)),
            ("__setitem__", container.__setitem__, (slice(None), [element] * self.random.randrange(4))),
            ("__iter__", lambda: list(container), ()), ("__getitem__", lambda: container[0], ()),
            ("copy", lambda: __import__("copy").copy(container), ()), ("reverse", container.reverse, ()),
            ("pop", container.pop, ()), ("__len__", len, (container,)),
        ])
        return ("%s.%s" % (type(container).__name__, name), function, args, "compat")
