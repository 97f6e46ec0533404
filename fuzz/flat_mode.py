"""Mode ``flat``: every flat function of _hx called with hostile values.

The pool holds plain hostile values, an instance of every wrapped class made by every constructor
form (alive, deleted, disowned and borrowed), element references, nested fields, iterators,
chains and the classes themselves; every result joins the pool. A wrapped value of the pool is now
and then deleted, disowned, chained to another or stepped.
"""

import hostile
from child import Child
from oracle import judge_native, judge_object_buffers


def flat_functions(_hx):
    return sorted(n for n in dir(_hx) if not n.startswith("__") and callable(getattr(_hx, n)))


def package_classes(hx):
    """Every class the package offers: the face's and the compatibility classes (from hx.compat
    where the package has it, else from the package's own names)."""
    names = set(dir(hx)) | set(getattr(hx, "__all__", ()))
    compat = getattr(hx, "compat", None)
    if compat is not None:
        names |= set(getattr(compat, "__all__", dir(compat)))
    classes = []
    for name in sorted(names):
        value = getattr(hx, name, None)
        if value is None and compat is not None:
            value = getattr(compat, name, None)
        if isinstance(value, type):
            classes.append(value)
    return classes


class NativePool(Child):
    """A child whose pool holds native objects of every kind (shared by the native modes)."""

    def build(self):
        import _hx
        import hx

        self.hx, self._hx = hx, _hx
        self.functions = flat_functions(_hx)
        self.pool = hostile.plain()
        self.fixed = len(self.pool)
        # the classes themselves, and an instance of each made by every constructor form
        self.pool += package_classes(hx)
        host = type(_hx.new_hxTFlashLayout())  # the wrapped-pointer type itself, and an empty one
        self.pool += [host, host()]
        for name in self.functions:
            if name.startswith("new_"):
                for args in [(), (2,), ("local",), (0,), (hx.hxTRegisterEntry(),), (["a", "b"],)]:
                    self.safely(getattr(_hx, name), *args)
        for cls in ("hxTDeviceInfo", "hxTFPGAResetProfile", "hxTRegisterEntries", "hxStrings", "hxDeviceSensors",
                    "hxCScriptValues", "hxCDrovel", "hxCDeviceSettings", "hxBuffer", "hxCScriptValue"):
            self.safely(getattr(hx, cls))
        dev = self.safely(hx.hxCDrovel)
        if dev is not None:
            dev.OpenBySerial("")
            dev.ConfigureFPGAFromMemory(hostile.design_bytes())
            self.safely(_hx.hxCDrovel_CreateLuaScriptEngine, dev)
        # borrowed views: elements, nested fields, iterators and their rewraps
        for maker in (lambda: hx.hxTRegisterEntries(3), lambda: hx.hxDeviceSensors(2), lambda: hx.hxStrings(["a", "b"]),
                      lambda: hx.hxCScriptValues([hx.hxCScriptValue(1)])):
            c = self.safely(maker)
            if c is None:
                continue
            prefix = type(c).__name__
            for suffix in ("___getitem__", "_front", "_back"):
                self.safely(getattr(_hx, prefix + suffix), *((c, 0) if suffix.startswith("___") else (c,)))
            for suffix in ("_begin", "_end", "_rbegin", "_rend", "_iterator"):
                it = self.safely(getattr(_hx, prefix + suffix), c)
                if it is not None:
                    self.safely(_hx.SwigPyIterator_incr, it)
        info, profile = self.safely(hx.hxTDeviceInfo), self.safely(hx.hxTFPGAResetProfile)
        for getter, record in (("hxTDeviceInfo_flashSystem_get", info), ("hxTFPGAResetProfile_padBytes1_get", profile),
                               ("hxTFPGAResetProfile_registerEntries_get", profile),
                               ("hxTFPGAResetProfile_padBytes2_get", profile)):
            self.safely(getattr(_hx, getter), record)
        # a manager whose callback object is somebody else
        self.safely(_hx.new_DrovelManager, object())

    def finish(self):
        del self.pool[:]

    # --- the pool ----------------------------------------------------------------------------
    def add(self, value):
        if value is None or isinstance(value, (int, float, str)):
            return
        if len(self.pool) > self.fixed + 500:
            self.pool[self.random.randrange(self.fixed, len(self.pool))] = value
        else:
            self.pool.append(value)

    def safely(self, function, *args):
        try:
            result = function(*args)
        except Exception:
            return None
        self.add(result)
        return result

    def mutate_pool(self):
        """Deletes, disowns, acquires or chains a wrapped value of the pool."""
        value = self.choice(self.pool)
        this = getattr(value, "this", value)
        if not hasattr(this, "own"):
            return
        action = self.random.randrange(5)
        try:
            if action == 0:
                kind = type(value).__name__ if hasattr(value, "this") else None
                deleter = getattr(self._hx, "delete_" + kind, None) if kind else None
                if deleter is None:
                    deleter = getattr(self._hx, self.choice([n for n in self.functions if n.startswith("delete_")]))
                self.note("delete", deleter.__name__)
                deleter(value)
            elif action == 1:
                this.disown()
            elif action == 2:
                other = self.choice(self.pool)
                other_this = getattr(other, "this", other)
                if hasattr(other_this, "own"):
                    this.append(other_this)
            elif action == 3:
                self.add(this.next())
            else:
                repr(this)
        except Exception:
            pass

    def invoke(self, entry, function, args):
        """Calls a native entry point, judging what it raised; its result joins the pool."""
        self.entered(entry, *args)
        try:
            result = function(*args)
        except (Exception, KeyboardInterrupt) as error:
            finding = judge_native(entry, error) or judge_object_buffers(entry)
            if finding is not None:
                raise finding
            return None
        finding = judge_object_buffers(entry)
        if finding is not None:
            raise finding
        self.add(result)
        return result


class FlatChild(NativePool):
    def arguments(self, name):
        count = self.choice([0, 1, 1, 2, 2, 2, 3, 3, 4, 5])
        args = [self.choice(self.pool) for _ in range(count)]
        if name.startswith("DrovelManager_EnterMonitorLoop"):
            # the loop without a time-out waits for ExitMonitorLoop by design: give it a short one
            manager = args[0] if args else None
            info = args[1] if len(args) > 1 else None
            args = [manager, info, self.random.randint(1, 20)]
        return args

    def pick(self):
        """A flat function; registrations (which replace a class for the rest of the run) seldom."""
        while True:
            name = self.choice(self.functions)
            if not name.endswith("_swigregister") or self.chance(0.05):
                return name

    def step(self):
        if self.chance(0.08):
            self.mutate_pool()
        name = self.pick()
        self.invoke(name, getattr(self._hx, name), self.arguments(name))

    def entries(self):
        return len(self.functions)
