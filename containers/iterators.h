// The iterators of the containers, wrapped for Python under one descriptor ("swig::SwigPyIterator *").
//
// swig::SwigPyIterator                   abstract: an optional strong reference to a Python object
//   PositionIterator<T, Reverse>         a position in one container of element kind T; distance
//                                        and equal against iterators of the same kind and direction
//     ContainerIterator<T, Reverse, Closed, Bidirectional>
//                                        open (no range) or closed ([first, last) fixed when made),
//                                        forward-only or bidirectional
//
// Positions are indices and the container is held weakly, so an iterator never reads or writes
// outside the live elements: reading checks the position against the container's current length
// (and raises StopIteration outside it, also when the container no longer exists), and a position
// given to insert or erase is checked to belong to that container and to lie inside it. A reverse
// position is stored as the forward position just above the element it denotes.
#pragma once
#include "containers/elements.h"

#include <cstddef>
#include <memory>
#include <stdexcept>

namespace swig {

class SwigPyIterator {
  public:
    virtual ~SwigPyIterator();  // releases the strong reference, taking the interpreter lock
    SwigPyIterator &operator=(const SwigPyIterator &) = delete;

    // The element in value form, or null at a position with no element (no error set then) or when
    // it could not be made (error set). The lock must be held.
    virtual PyObject *TryValue() const = 0;
    PyObject *value() const;  // TryValue(), with stop_iteration where there is no element
    virtual SwigPyIterator *incr(std::size_t n = 1) = 0;
    virtual SwigPyIterator *decr(std::size_t n = 1);                   // forward only: stop_iteration
    virtual std::ptrdiff_t distance(const SwigPyIterator &other) const;  // "operation not supported"
    virtual bool equal(const SwigPyIterator &other) const;               // "operation not supported"
    virtual SwigPyIterator *copy() const = 0;

    // value(), then incr(1); lock held. The end (no element) is a null result with no error set,
    // so that iteration ends without a native exception.
    PyObject *Next();
    PyObject *previous();  // decr(1), then value(); lock held
    SwigPyIterator *advance(std::ptrdiff_t n);

  protected:
    explicit SwigPyIterator(PyObject *sequence);  // takes a reference, with the lock
    SwigPyIterator(const SwigPyIterator &other);  // takes another reference to the same object

  private:
    PyObject *sequence_ = nullptr;
};

}  // namespace swig

namespace hx {

TypeDescriptor *IteratorType();

template <class T, bool Reverse>
class PositionIterator : public swig::SwigPyIterator {
  public:
    using Core = typename Sequence<T>::Core;

    std::ptrdiff_t distance(const swig::SwigPyIterator &other) const override {
        const PositionIterator &o = SameKind(other);
        if (!SameContainer(o)) throw std::invalid_argument("iterators of different containers");
        std::size_t steps = Reverse ? position_ - o.position_ : o.position_ - position_;
        return static_cast<std::ptrdiff_t>(steps);
    }
    bool equal(const swig::SwigPyIterator &other) const override {
        const PositionIterator &o = SameKind(other);
        return position_ == o.position_ && SameContainer(o);
    }

    std::size_t position() const noexcept { return position_; }
    bool BelongsTo(const Sequence<T> &sequence) const noexcept {
        return !core_.owner_before(sequence.core()) && !sequence.core().owner_before(core_);
    }

  protected:
    PositionIterator(const std::shared_ptr<Core> &core, std::size_t position, PyObject *sequence)
        : swig::SwigPyIterator(sequence), core_(core), coreAddress_(core.get()), position_(position) {}
    PositionIterator(const PositionIterator &) = default;

    // The element at the position in value form; null (no error) outside the live elements. Reads
    // run with the interpreter lock held, as every action on a container does, so a container
    // found alive stays so until the element is copied (before anything reaches Python).
    PyObject *Read() const {
        std::size_t index = Reverse ? position_ - 1 : position_;
        if (core_.expired() || index >= coreAddress_->size) return nullptr;
        return ValueToPython(coreAddress_->slots[index]);
    }
    // Moves n steps in iteration order (positions wrap; reading checks them).
    void Forward(std::size_t n) noexcept { position_ = Reverse ? position_ - n : position_ + n; }
    void Backward(std::size_t n) noexcept { position_ = Reverse ? position_ + n : position_ - n; }

    std::weak_ptr<Core> core_;
    Core *coreAddress_;  // the state core_ names, read only while core_ has not expired
    std::size_t position_;

  private:
    static const PositionIterator &SameKind(const swig::SwigPyIterator &other) {
        auto *o = dynamic_cast<const PositionIterator *>(&other);
        if (!o) throw std::invalid_argument("bad iterator type");
        return *o;
    }
    bool SameContainer(const PositionIterator &o) const noexcept {
        return !core_.owner_before(o.core_) && !o.core_.owner_before(core_);
    }
};

template <class T, bool Reverse, bool Closed, bool Bidirectional>
class ContainerIterator final : public PositionIterator<T, Reverse> {
    static_assert(!(Closed && Reverse), "closed ranges walk forward positions");
    using Base = PositionIterator<T, Reverse>;

  public:
    ContainerIterator(const std::shared_ptr<typename Base::Core> &core, std::size_t position, std::size_t first,
                      std::size_t last, PyObject *sequence)
        : Base(core, position, sequence), first_(first), last_(last) {}
    template <bool OtherBidirectional>
    explicit ContainerIterator(const ContainerIterator<T, Reverse, Closed, OtherBidirectional> &other)
        : Base(other), first_(other.first_), last_(other.last_) {}

    PyObject *TryValue() const override {
        if constexpr (Closed)
            if (this->position_ == last_) return nullptr;
        return this->Read();
    }
    swig::SwigPyIterator *incr(std::size_t n) override {
        if constexpr (Closed) {
            for (; n; --n) {
                if (this->position_ == last_) throw swig::stop_iteration();
                ++this->position_;
            }
        } else {
            this->Forward(n);
        }
        return this;
    }
    swig::SwigPyIterator *decr(std::size_t n) override {
        if constexpr (!Bidirectional) {
            return swig::SwigPyIterator::decr(n);
        } else if constexpr (Closed) {
            for (; n; --n) {
                if (this->position_ == first_) throw swig::stop_iteration();
                --this->position_;
            }
        } else {
            this->Backward(n);
        }
        return this;
    }
    // Copies are forward-only, of the same range kind.
    swig::SwigPyIterator *copy() const override { return new ContainerIterator<T, Reverse, Closed, false>(*this); }

  private:
    template <class, bool, bool, bool>
    friend class ContainerIterator;
    std::size_t first_, last_;
};

template <class T>
using OpenIterator = ContainerIterator<T, false, false, true>;
template <class T>
using ReverseOpenIterator = ContainerIterator<T, true, false, true>;
template <class T>
using ClosedIterator = ContainerIterator<T, false, true, true>;

template <class Iterator, class T>
WrappedAs<types::SwigPyIterator> WrapIterator(const Sequence<T> &sequence, std::size_t position,
                                              PyObject *holding = nullptr) {
    auto *it = new Iterator(sequence.core(), position, 0, sequence.size(), holding);
    return {static_cast<swig::SwigPyIterator *>(it), kOwn};
}

// An iterator position of a container of element kind T: a forward iterator of that kind (open,
// closed or a copy). Anything else, None included, fails both the dispatch test and conversion.
template <class T, FixedString Type>
struct PositionArg {
    const PositionIterator<T, false> *iterator = nullptr;
    KeepAlive keep;
    static constexpr const char *type = Type.s;
    static constexpr Typing typing{"%s", types::SwigPyIterator};
    int convert(PyObject *o) {
        if (o == Py_None) return kTypeError;
        void *address = nullptr;
        if (ConvertPointer(o, &address, IteratorType(), 0, &keep.object) != 0 || !address) return kTypeError;
        iterator = dynamic_cast<const PositionIterator<T, false> *>(static_cast<swig::SwigPyIterator *>(address));
        return iterator ? kOk : kTypeError;
    }
    static bool check(PyObject *o) {
        PositionArg probe;
        return probe.convert(o) == kOk;
    }
    // The position in `sequence`: it must be an iterator of that container, inside [0, size]
    // (inside [0, size) when it must address an element).
    std::size_t In(const Sequence<T> &sequence, bool element) const {
        if (!iterator->BelongsTo(sequence)) throw std::invalid_argument("iterator does not belong to this container");
        std::size_t p = iterator->position();
        if (element ? p >= sequence.size() : p > sequence.size()) throw std::out_of_range("iterator out of range");
        return p;
    }
};

}  // namespace hx
