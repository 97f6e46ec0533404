// The flat functions of a container class, declared once over the element kind: 35 per class
// (the Python sequence protocol, the vector operations, iteration, construction, destruction and
// registration), with every type string, message and prototype line made from the element type
// string. The owner of an element kind adds them: `VectorMethods<T>::Add(list)` (the iterator
// functions, common to all kinds, are in iterators.cpp).
#pragma once
#include "containers/iterators.h"
#include "containers/slices.h"
#include "runtime/protocol.h"

#include <memory>
#include <stdexcept>

namespace hx {

template <class T>
struct VectorMethods {
    using K = Kind<T>;
    // These strings must stay compile-time constants: they are passed on as template arguments to
    // the argument kinds and prototype lines, where a run-time string cannot stand.
    static constexpr auto V = Names<T>::vector;
    static constexpr auto mutableType = V + " *";
    static constexpr auto readingType = V + " const *";
    static constexpr auto differenceType = V + "::difference_type";
    static constexpr auto sizeType = V + "::size_type";
    static constexpr auto valueType = V + "::value_type const &";
    // Takes its text from withAllocator, not from V, while Source below builds its type from V.
    // The two kinds of sequence argument therefore carry separate type strings.
    static constexpr auto sequenceType = Names<T>::withAllocator + " const &";
    static constexpr auto iteratorType = V + "::iterator";

    using Mutable = SelfArg<T, mutableType>;
    using Reading = SelfArg<T, readingType>;
    using Diff = DifferenceAs<differenceType>;
    using Count = SizeAs<sizeType>;
    using Value = ElementArg<T, valueType>;
    using Items = SequenceOf<T, sequenceType>;
    using Source = SequenceOf<T, V + " const &">;
    using Other = ContainerOf<T, V + " &">;
    using Position = PositionArg<T, iteratorType>;

    // name<"pop"> is K::name followed by "_pop", the flat name under which Python finds the
    // function.
    template <FixedString Method>
    static constexpr auto name = K::name + "_" + Method;
    // line<"resize", sizeType> gives V::resize(V::size_type), with V replaced by its text. A const
    // method adds " const" behind the closing bracket itself, as __getitem__ does.
    template <FixedString Method, FixedString Parameters>
    static constexpr auto line = V + "::" + Method + "(" + Parameters + ")";

    static WrappedAs<K::container> Owned(std::unique_ptr<Sequence<T>> sequence) { return {sequence.release(), kOwn}; }
    static NewPointer<K::container> Constructed(std::unique_ptr<Sequence<T>> sequence) {
        return NewPointer<K::container>{sequence.release()};
    }

    // The iterator of Python's iteration: a SwigPyIterator, typed as the iterator over the elements
    // that a for loop sees.
    struct Elements : WrappedAs<types::SwigPyIterator> {
        static constexpr auto typingText = FixedString("Iterator[") + Kind<T>::typing + "]";
        static constexpr Typing typing{typingText.s};
    };

    // Must run before any size() - 1: on an empty sequence that unsigned subtraction wraps to the
    // largest size_t instead of giving -1.
    static void RequireElements(const Sequence<T> &s, const char *text) {
        if (s.empty()) throw std::out_of_range(text);
    }

    // The last element in value form, removed from the container.
    static NewElement<T> TakeLast(Sequence<T> &s) {
        RequireElements(s, "pop from empty container");
        NewElement<T> last;
        // The three forms differ in who holds the result: an object is copied into a heap object
        // of its own, a text is moved out because its slot is about to vanish, and a plain value
        // is copied.
        if constexpr (kIsObject<T>)
            last.value = std::make_unique<T>(s[s.size() - 1]);
        else if constexpr (kIsText<T>)
            last.value = std::move(s[s.size() - 1]);
        else
            last.value = s[s.size() - 1];
        // Only after the value has been taken, since pop_back ends the life of the slot it was
        // read from.
        s.pop_back();
        return last;
    }

    static void Add(MethodList &out) {
        // --- construction, destruction, registration ---
        out.push_back(Overload<"new_" + K::name, Held,
                               Prototypes<line<"vector", "">, line<"vector", V + " const &">, line<"vector", sizeType>,
                                          line<"vector", sizeType + "," + valueType>>,
                               []() { return Constructed(std::make_unique<Sequence<T>>()); },
                               [](const Count &n) { return Constructed(std::make_unique<Sequence<T>>(n.value)); },
                               [](Source &s) { return Constructed(s.Take()); },
                               [](const Count &n, const Value &v) {
                                   return Constructed(std::make_unique<Sequence<T>>(n.value, v.get()));
                               }>());
        out.push_back(Flat<"delete_" + K::name, Held,
                           [](Disowned<Sequence<T>, mutableType, K::container> s) { delete s.pointer; }>());
        out.push_back(Register<K::name + "_swigregister", K::container>());
        out.push_back(Init<K::name + "_swiginit">());

        // --- length and truth ---
        out.push_back(Flat<name<"__nonzero__">, Held, [](const Reading &c) { return !c->empty(); }>());
        out.push_back(Flat<name<"__bool__">, Held, [](const Reading &c) { return !c->empty(); }>());
        out.push_back(Flat<name<"__len__">, Held, [](const Reading &c) { return Size{c->size()}; }>());

        // --- indexing and slicing ---
        out.push_back(Overload<name<"__getitem__">, Held,
                               Prototypes<line<"__getitem__", "PySliceObject *">,
                                          line<"__getitem__", differenceType> + " const">,
                               [](const Mutable &c, const SliceArg &s) {
                                   SliceSpan span = SliceIndices(s, c->size());
                                   return Owned(ReadSlice(*c, span.first, span.last, span.step));
                               },
                               [](const Reading &c, const Diff &i) {
                                   return ReferenceTo<T>(c, NormalizeIndex(i, c->size()));
                               }>());
        out.push_back(Overload<name<"__setitem__">, Held,
                               Prototypes<line<"__setitem__", "PySliceObject *," + sequenceType>,
                                          line<"__setitem__", "PySliceObject *">,
                                          line<"__setitem__", differenceType + "," + valueType>>,
                               [](const Mutable &c, const SliceArg &s, const Items &items) {
                                   SliceSpan span = SliceIndices(s, c->size());
                                   WriteSlice(*c, span.first, span.last, span.step, items.get());
                               },
                               [](const Mutable &c, const SliceArg &s) {
                                   SliceSpan span = SliceIndices(s, c->size());
                                   EraseSlice(*c, span.first, span.last, span.step);
                               },
                               [](const Mutable &c, const Diff &i, const Value &v) {
                                   (*c)[NormalizeIndex(i, c->size())] = v.get();
                               }>());
        out.push_back(Overload<name<"__delitem__">, Held,
                               Prototypes<line<"__delitem__", differenceType>, line<"__delitem__", "PySliceObject *">>,
                               [](const Mutable &c, const SliceArg &s) {
                                   SliceSpan span = SliceIndices(s, c->size());
                                   EraseSlice(*c, span.first, span.last, span.step);
                               },
                               [](const Mutable &c, const Diff &i) {
                                   std::size_t p = NormalizeIndex(i, c->size());
                                   c->erase(p, p + 1);
                               }>());
        out.push_back(Flat<name<"__getslice__">, Held, [](const Mutable &c, const Diff &i, const Diff &j) {
            return Owned(ReadSlice(*c, i, j, 1));
        }>());
        out.push_back(Overload<name<"__setslice__">, Held,
                               Prototypes<line<"__setslice__", differenceType + "," + differenceType>,
                                          line<"__setslice__", differenceType + "," + differenceType + "," + sequenceType>>,
                               [](const Mutable &c, const Diff &i, const Diff &j) {
                                   WriteSlice(*c, i, j, 1, Sequence<T>());
                               },
                               [](const Mutable &c, const Diff &i, const Diff &j, const Items &items) {
                                   WriteSlice(*c, i, j, 1, items.get());
                               }>());
        out.push_back(Flat<name<"__delslice__">, Held, [](const Mutable &c, const Diff &i, const Diff &j) {
            const Index n = static_cast<Index>(c->size());
            Index ii = i < 0 ? 0 : i < n ? static_cast<Index>(i) : n;
            Index jj = j < 0 ? 0 : j < n ? static_cast<Index>(j) : n;
            if (ii < jj) c->erase(static_cast<std::size_t>(ii), static_cast<std::size_t>(jj));
        }>());
        out.push_back(Flat<name<"pop">, Held, [](const Mutable &c) { return TakeLast(*c); }>());
        out.push_back(Flat<name<"append">, Held, [](const Mutable &c, const Value &v) { c->push_back(v.get()); }>());

        // --- vector operations ---
        out.push_back(Flat<name<"empty">, Held, [](const Reading &c) { return c->empty(); }>());
        out.push_back(Flat<name<"size">, Held, [](const Reading &c) { return Size{c->size()}; }>());
        out.push_back(Flat<name<"capacity">, Held, [](const Reading &c) { return Size{c->capacity()}; }>());
        out.push_back(Flat<name<"reserve">, Held, [](const Mutable &c, const Count &n) { c->reserve(n); }>());
        out.push_back(Flat<name<"clear">, Held, [](const Mutable &c) { c->clear(); }>());
        out.push_back(Flat<name<"swap">, Held, [](const Mutable &c, const Other &o) { c->swap(o.get()); }>());
        out.push_back(Flat<name<"get_allocator">, Held, [](const Reading &) {
            static std::allocator<T> allocator;  // stateless: one object serves every call
            return WrappedAs<K::allocator>{&allocator, 0};
        }>());
        out.push_back(Flat<name<"begin">, Held, [](const Mutable &c) { return WrapIterator<OpenIterator<T>>(*c, 0); }>());
        out.push_back(Flat<name<"end">, Held,
                           [](const Mutable &c) { return WrapIterator<OpenIterator<T>>(*c, c->size()); }>());
        out.push_back(Flat<name<"rbegin">, Held,
                           [](const Mutable &c) { return WrapIterator<ReverseOpenIterator<T>>(*c, c->size()); }>());
        out.push_back(Flat<name<"rend">, Held,
                           [](const Mutable &c) { return WrapIterator<ReverseOpenIterator<T>>(*c, 0); }>());
        out.push_back(Flat<name<"front">, Held, [](const Reading &c) {
            RequireElements(*c, "front of empty container");
            return ReferenceTo<T>(c, 0);
        }>());
        out.push_back(Flat<name<"back">, Held, [](const Reading &c) {
            RequireElements(*c, "back of empty container");
            return ReferenceTo<T>(c, c->size() - 1);
        }>());
        out.push_back(Flat<name<"push_back">, Held, [](const Mutable &c, const Value &v) { c->push_back(v.get()); }>());
        out.push_back(Flat<name<"pop_back">, Held, [](const Mutable &c) {
            RequireElements(*c, "pop_back from empty container");
            c->pop_back();
        }>());
        out.push_back(Flat<name<"assign">, Held,
                           [](const Mutable &c, const Count &n, const Value &v) { c->assign(n, v.get()); }>());
        out.push_back(Overload<name<"resize">, Held,
                               Prototypes<line<"resize", sizeType>, line<"resize", sizeType + "," + valueType>>,
                               [](const Mutable &c, const Count &n) { c->resize(n); },
                               [](const Mutable &c, const Count &n, const Value &v) { c->resize(n, v.get()); }>());
        out.push_back(Overload<name<"insert">, Held,
                               Prototypes<line<"insert", iteratorType + "," + valueType>,
                                          line<"insert", iteratorType + "," + sizeType + "," + valueType>>,
                               [](const Mutable &c, const Position &at, const Value &v) {
                                   std::size_t p = at.In(*c, false);
                                   c->insert(p, 1, v.get());
                                   return WrapIterator<OpenIterator<T>>(*c, p);
                               },
                               [](const Mutable &c, const Position &at, const Count &n, const Value &v) {
                                   c->insert(at.In(*c, false), n, v.get());
                               }>());
        out.push_back(Overload<name<"erase">, Held,
                               Prototypes<line<"erase", iteratorType>, line<"erase", iteratorType + "," + iteratorType>>,
                               [](const Mutable &c, const Position &at) {
                                   std::size_t p = at.In(*c, true);
                                   c->erase(p, p + 1);
                                   return WrapIterator<OpenIterator<T>>(*c, p);
                               },
                               [](const Mutable &c, const Position &first, const Position &last) {
                                   std::size_t f = first.In(*c, false), l = last.In(*c, false);
                                   if (l < f) throw std::invalid_argument("iterator range is reversed");
                                   c->erase(f, l);
                                   return WrapIterator<OpenIterator<T>>(*c, f);
                               }>());

        // --- Python iteration: a closed iterator that keeps the container object alive ---
        out.push_back(Flat<name<"iterator">, Held, [](const Mutable &c) {
            return Elements{WrapIterator<ClosedIterator<T>>(*c, 0, c.object)};
        }>());
    }
};

}  // namespace hx
