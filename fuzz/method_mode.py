"""Mode ``methods``: the method forms of the proxy classes, their native slot bases and hx._native.

Entry points:

- every method of every proxy class of ``hx`` (native method descriptors over the flat functions'
  method forms, the Python methods that do more, the native ``__init__`` of the records with
  keyword fields), called on an instance of its class (alive, deleted, disowned, made without a
  native object) or on any other pool value through the class, with every argument count from 0
  to one past the largest the entry takes (learnt from its own "expected at most N" message);
- the slots of the native bases (``hx.hxStringsSlots``, ...): ``len``, truth, indexing,
  iteration and ``next`` on containers and iterators, on instances without a native object, on
  Python subclasses of the bare slot base, and the slot wrappers called with a wrong instance;
- every function of ``hx._native``, ``slot_base`` included with hostile names and tables, whose
  bases are then instantiated and used.
"""

import inspect
import re

from flat_mode import NativePool, package_classes

_MOST = re.compile(r"expected (?:at most )?(\d+) arguments")
_OPERATORS = {"__getitem__", "__setitem__", "__delitem__", "__len__", "__iter__", "__next__", "__eq__", "__ne__",
              "__iadd__", "__isub__", "__add__", "__sub__", "__init__", "__enter__", "__exit__", "__contains__",
              "__reversed__", "__copy__", "__deepcopy__", "__reduce__", "__repr__", "__bool__", "__nonzero__",
              "__getslice__", "__setslice__", "__delslice__", "__iand__", "__ior__"}
_SLOT_CALLS = {
    "__len__": lambda x: len(x),
    "__bool__": lambda x: bool(x),
    "__getitem__": None,  # with an index drawn from the pool
    "__iter__": lambda x: iter(x),
    "__next__": lambda x: next(x),
}


class MethodChild(NativePool):
    def build(self):
        NativePool.build(self)
        import hx._native as native

        self.native = native
        self.classes = [c for c in package_classes(self.hx) if issubclass(c, self.hx.Proxy) and c is not self.hx.Proxy]
        self.methods = []  # (class, name, raw attribute)
        for cls in self.classes:
            for name in dir(cls):
                if name.startswith("__") and name not in _OPERATORS:
                    continue
                raw = inspect.getattr_static(cls, name, None)
                if callable(raw) and not isinstance(raw, type):
                    self.methods.append((cls, name, raw))
        self.slot_bases = sorted({base for cls in self.classes for base in cls.__mro__
                                  if base.__name__.endswith("Slots")}, key=lambda b: b.__name__)
        self.native_functions = sorted(n for n in dir(native) if not n.startswith("_"))
        self.arity = {}
        self.made_bases = []
        for cls in self.classes:  # an instance of each class with no native object under it
            try:
                self.pool.append(cls.__new__(cls))
            except Exception:
                pass

    def entries(self):
        return len(self.methods) + len(self.slot_bases) * len(_SLOT_CALLS) + len(self.native_functions)

    # --- arities -----------------------------------------------------------------------------
    def largest(self, key, function, instance):
        """The largest number of arguments after the instance that ``function`` takes."""
        if key in self.arity:
            return self.arity[key]
        most = None
        try:
            function(*([instance] if instance is not None else []) + [None] * 24)
        except BaseException as error:
            match = _MOST.search(str(error))
            if match:
                most = int(match.group(1)) - (1 if instance is not None else 0)
        if most is None:
            try:
                parameters = list(inspect.signature(function).parameters.values())
                if any(p.kind == p.VAR_POSITIONAL for p in parameters):
                    most = 4
                else:
                    most = sum(1 for p in parameters if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD))
                    most -= 1 if instance is not None and parameters and parameters[0].name in ("self", "$self") else 0
            except (TypeError, ValueError):
                most = 4
        self.arity[key] = max(0, most)
        return self.arity[key]

    def instance_of(self, cls, strictly=False):
        """An instance of ``cls`` from the pool or new; now and then, unless ``strictly``, any
        pool value (a wrong instance)."""
        candidates = [v for v in self.pool if isinstance(v, cls)]
        if candidates and (strictly or self.chance(0.85)):
            return self.choice(candidates)
        if strictly or self.chance(0.5):
            try:
                made = cls()
                self.add(made)
                return made
            except Exception:
                pass
        return None if strictly else self.choice(self.pool)

    # --- the entry points --------------------------------------------------------------------
    def step(self):
        if self.chance(0.08):
            self.mutate_pool()
        which = self.random.random()
        if which < 0.75:
            self.call_method()
        elif which < 0.88:
            self.use_slot()
        else:
            self.call_native()

    def call_method(self):
        cls, name, raw = self.choice(self.methods)
        # a wrong instance goes to the native methods, whose conversions check it; a method written
        # in Python (the package's, or a mixin's of the standard library, such as Sequence.index)
        # does with it what Python does (a class's [i] never ends an index; an object array's
        # elements get reversed)
        python = inspect.isfunction(raw)
        instance = self.instance_of(cls, strictly=python)
        if python and instance is None:
            return
        bound = getattr(cls, name)  # through the class: the wrong instance reaches the descriptor itself
        most = self.largest((cls, name), bound, instance)
        count = self.random.randint(0, most + 1)
        args = [self.choice(self.pool) for _ in range(count)]
        entry = "%s.%s" % (cls.__name__, name)
        if name.startswith("EnterMonitorLoop"):
            args = args[:1] + [self.random.randint(1, 20)]
        if name == "__init__" and type(raw).__name__ == "method_descriptor" and self.chance(0.5):
            fields = [n for n in dir(cls) if not n.startswith("_")] + ["nothing", "this", "thisown"]
            kwargs = {self.choice(fields): self.choice(self.pool) for _ in range(self.random.randint(1, 3))}
            self.invoke(entry, lambda *a: bound(*a, **kwargs), [instance] + args)
            return
        self.invoke(entry, bound, [instance] + args)

    def use_slot(self):
        base = self.choice(self.slot_bases)
        slot = self.choice(sorted(s for s in _SLOT_CALLS if s in base.__dict__))
        entry = "%s.%s" % (base.__name__, slot)
        how = self.random.randrange(4)
        if how == 0:  # the container or iterator itself (or what the pool holds of its kind)
            target = self.instance_of(base)
        elif how == 1:  # a Python subclass of the bare base, without a native object
            target = self.bare_instance(base)
        else:
            target = self.choice(self.pool)
        if how == 3:  # the slot wrapper with a wrong instance
            wrapper = base.__dict__[slot]
            args = [target] + ([self.choice(self.pool)] if slot == "__getitem__" else [])
            self.invoke(entry, wrapper, args)
            return
        if slot == "__getitem__":
            key = self.choice(self.pool)
            self.invoke(entry, lambda x, k: x[k], [target, key])
        else:
            self.invoke(entry, _SLOT_CALLS[slot], [target])

    def bare_instance(self, base):
        try:
            sub = type("Bare" + base.__name__, (base,), {})
            return sub()
        except Exception:
            return base

    def call_native(self):
        name = self.choice(self.native_functions)
        function = getattr(self.native, name)
        entry = "_native." + name
        if name == "slot_base":
            self.make_base(entry, function)
            return
        most = self.largest(entry, function, None)
        args = [self.choice(self.pool) for _ in range(self.random.randint(0, most + 1))]
        self.invoke(entry, function, args)

    def make_base(self, entry, slot_base):
        slots = list(_SLOT_CALLS) + ["__repr__", "__call__", "nothing", 5]
        flats = [f for f in (getattr(self._hx, n) for n in self.functions) if callable(f)]
        table = {}
        for _ in range(self.random.randint(0, 4)):
            value = self.choice(flats) if self.chance(0.7) else self.choice(self.pool)
            table[self.choice(slots)] = value
        name = self.choice(["hx.FuzzSlots", "FuzzSlots", "", "a.b.c", "\x00", "x" * 300, 5])
        table = table if self.chance(0.9) else self.choice(self.pool)
        args = [name, table] if self.chance(0.9) else [self.choice(self.pool) for _ in range(self.random.randint(0, 3))]
        base = self.invoke(entry, slot_base, args)
        if not isinstance(base, type):
            return
        instance = self.bare_instance(base)
        for slot, use in _SLOT_CALLS.items():
            if slot in base.__dict__:
                if use is None:
                    self.invoke(entry + "()." + slot, lambda x, k: x[k], [instance, self.choice(self.pool)])
                else:
                    self.invoke(entry + "()." + slot, use, [instance])
