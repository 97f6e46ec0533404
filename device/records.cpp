// The seven records exchanged with the device library, and one getter and one setter per field.
#include "runtime/proxy_object.h"
#include "runtime/record_heap.h"
#include "library/hxDrovel.h"
#include "device/device_methods.h"
#include "types/types.h"
#include "runtime/convert.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace hx {
namespace {

// --- field kinds --------------------------------------------------------------------------------
// A scalar field: converted with `Converter` on the way in, built as `Result` on the way out.
template <class Converter, class Result>
struct Scalar {};

struct AsBoolResult {
    bool operator()(hxBool v) const { return v != 0; }
};
template <class T>
struct AsSame {
    T operator()(T v) const { return v; }
};
struct AsUnsignedResult {
    UInt32 operator()(UINT32 v) const { return UInt32{v}; }
};

using IntField = Scalar<Int, AsSame<int>>;
template <FixedString Enumeration>
using EnumField = Scalar<IntAs<Enumeration>, AsSame<int>>;
using UInt32Field = Scalar<UInt32, AsUnsignedResult>;
using BoolField = Scalar<BoolAs<"hxBool">, AsBoolResult>;
using DoubleField = Scalar<Double, AsSame<double>>;

// A text field: a char array, its size the member's extent.
struct TextField {};

// A nested record of the type that `TypeName` names.
template <int TypeIndex, FixedString TypeName>
struct NestedField {};

// An array field of the element type that `ElementName` names, set by copying the whole array
// from a pointer of the element type; the element type and count are the member's.
template <int ElementType, FixedString ElementName>
struct ArrayField {};

template <std::size_t N>
constexpr auto DecimalText() {
    if constexpr (N < 10)
        return FixedString<2>({static_cast<char>('0' + N), 0});
    else
        return DecimalText<N / 10>() + FixedString<2>({static_cast<char>('0' + N % 10), 0});
}

// The value of a text setter: the text and its NUL, zero-filled to N bytes.
template <std::size_t N>
struct CharArrayValue {
    char bytes[N];
    static constexpr auto typeString = FixedString("char [(") + DecimalText<N>() + ")]";
    static constexpr const char *type = typeString.s;
    static constexpr Typing typing{"Optional[str]"};  // None clears the field
    int convert(PyObject *o) { return AsCharArray(o, bytes, N); }
    static bool check(PyObject *o) {
        char scratch[N];
        return AsCharArray(o, scratch, N) == 0;
    }
};

// The source of an array setter: a pointer of the element type whose memory holds the whole
// array. A source that holds less (a lone element, say) is refused instead of read past its end.
template <class T, std::size_t N, int ElementType, FixedString TypeString>
struct ArraySource {
    const T *pointer = nullptr;
    KeepAlive keep;
    static constexpr const char *type = TypeString.s;
    static constexpr Typing typing{"%s", ElementType};
    int convert(PyObject *o) {
        void *address = nullptr;
        if (ConvertPointer(o, &address, ModuleType(ElementType), 0, &keep.object) != 0) return kTypeError;
        if (address && BytesAvailable(address) < sizeof(T) * N) return kTypeError;
        pointer = static_cast<const T *>(address);
        return kOk;
    }
    static bool check(PyObject *o) {
        ArraySource probe;
        return probe.convert(o) == 0;
    }
};

// A nested record or the first element of an array field, addressed inside its outer record: a
// view (runtime/registry.h) whose anchor holds the outer record's wrapped object, so the memory it
// addresses stays allocated while it is in use, and a delete_ of the outer record makes it refuse
// to convert instead of reaching freed memory. A proxy instance also carries the outer record's
// object under "__swig_container".
template <int TypeIndex>
struct Inside {
    void *address;
    PyObject *outer;
    SwigPyObject *owner;
    static constexpr Typing typing{"%s", TypeIndex};
};
template <int TypeIndex>
PyObject *ToPython(const Inside<TypeIndex> &inside) {
    PyObject *owner = inside.owner ? reinterpret_cast<PyObject *>(RootOwner(inside.owner)) : nullptr;
    Py_XINCREF(owner);
    return NewViewObject(inside.address, ModuleType(TypeIndex), AnchorHold{nullptr, nullptr, owner}, inside.outer);
}

// A pointer parameter converted as `P` converts it, typed `Text` (of the module's type `Type`): the
// object of a setter, which None passes harmlessly, is any object; the source of a nested record,
// which the setter refuses when it is None ("invalid null reference in variable ..."), a record.
template <class P, FixedString Text, int Type = -1>
struct TypedAs : P {
    TypedAs() = default;
    TypedAs(const P &pointer) : P(pointer) {}
    struct Converter : P::Converter {
        static constexpr Typing typing{Text.s, Type};
    };
};

template <FixedString Field, FixedString TypeString>
[[noreturn]] void NullSource() {
    static constexpr auto text = FixedString("invalid null reference in variable '") + Field + "' of type '" +
                                 TypeString + "'";
    SetErrorLocked(PyExc_ValueError, text.s);
    throw PythonErrorSet{};
}

// Where a record's array fields lie: the only memory an array field is ever copied from.
template <class R>
struct ArraysOf {
    static constexpr const ArrayRegion *regions = nullptr;
    static constexpr std::size_t count = 0;
};
template <>
struct ArraysOf<hxTFPGAResetProfile> {
    static constexpr ArrayRegion list[] = {
        {offsetof(hxTFPGAResetProfile, padBytes1), sizeof(hxTFPGAResetProfile::padBytes1)},
        {offsetof(hxTFPGAResetProfile, wireInValues), sizeof(hxTFPGAResetProfile::wireInValues)},
        {offsetof(hxTFPGAResetProfile, registerEntries), sizeof(hxTFPGAResetProfile::registerEntries)},
        {offsetof(hxTFPGAResetProfile, triggerEntries), sizeof(hxTFPGAResetProfile::triggerEntries)},
        {offsetof(hxTFPGAResetProfile, padBytes2), sizeof(hxTFPGAResetProfile::padBytes2)},
    };
    static constexpr const ArrayRegion *regions = list;
    static constexpr std::size_t count = sizeof list / sizeof list[0];
};

// --- one record ---------------------------------------------------------------------------------
template <class R, FixedString Name, int TypeIndex>
struct Record {
    static constexpr auto pointerType = Name + " *";
    using Readable = Self<R, pointerType, TypeIndex>;  // getters: None is refused
    using Container = WithObject<Readable>;            // getters of nested and array fields
    using Writable = TypedAs<Ptr<R, pointerType, TypeIndex>, "object">;  // setters: None does nothing
    template <auto Member>
    using FieldOf = std::remove_reference_t<decltype(std::declval<R &>().*Member)>;

    template <FixedString Field>
    static constexpr auto getter = Name + "_" + Field + "_get";
    template <FixedString Field>
    static constexpr auto setter = Name + "_" + Field + "_set";

    // The setters by field name: what keyword arguments of the constructor's method form set.
    struct FieldSetter {
        const char *name;
        PyObject *(*set)(PyObject *const *items);  // items: the instance, the value
        bool (*store)(R *record, PyObject *value);  // the same into a record known to be the instance's
        PyObject *interned = nullptr;              // the name as the interpreter interns it, once asked
    };
    static std::vector<FieldSetter> &Setters() {
        static std::vector<FieldSetter> setters;
        return setters;
    }
    // A field set while the instance is constructed, into the record it holds itself: the value
    // converted and stored as the field's setter does it (the same conversion, message and store),
    // with no conversion of the instance.
    template <FixedString Setter, auto Set>
    static bool Store(R *record, PyObject *value) {
        using Value = std::tuple_element_t<1, typename CallTraits<decltype(Set)>::Parameters>;
        ConverterOf<Value> converter;
        if (int status = converter.convert(value); status < 0) {
            ReportArgumentError(Setter.s, 2, ConverterOf<Value>::type, status);
            return false;
        }
        Writable target;
        target.pointer = record;
        try {
            Set(target, ForAction<Value>(converter));
        } catch (...) {
            TranslateNativeException();
            return false;
        }
        return true;
    }

    template <FixedString Field, auto Set>
    static void AddSetter(MethodList &out) {
        out.push_back(Flat<setter<Field>, Held, Set>());
        Setters().push_back({Field.s, &Invoker<setter<Field>, Held, Set>::Invoke, &Store<setter<Field>, Set>});
    }

    template <FixedString Field, auto Member, class Converter, class Result>
    static void Add(MethodList &out, Scalar<Converter, Result>) {
        out.push_back(Flat<getter<Field>, Held, [](Readable r) { return Result{}(r.pointer->*Member); }>());
        AddSetter<Field, [](Writable r, const Converter &v) {
            if (r) r.pointer->*Member = v.value;
        }>(out);
    }

    template <FixedString Field, auto Member>
    static void Add(MethodList &out, TextField) {
        constexpr std::size_t N = std::extent_v<FieldOf<Member>>;
        out.push_back(Flat<getter<Field>, Held, [](Readable r) {
            const char *text = r.pointer->*Member;
            return std::string(text, strnlen(text, N));
        }>());
        AddSetter<Field, [](Writable r, const CharArrayValue<N> &v) {
            if (r) std::memcpy(r.pointer->*Member, v.bytes, N);
        }>(out);
    }

    template <FixedString Field, auto Member, int NestedType, FixedString TypeName>
    static void Add(MethodList &out, NestedField<NestedType, TypeName>) {
        using T = FieldOf<Member>;
        out.push_back(Flat<getter<Field>, Held, [](const Container &r) {
            return Inside<NestedType>{&(r.pointer->*Member), r.object, r.matched};
        }>());
        AddSetter<Field, [](Writable r, TypedAs<Ptr<T, TypeName + " *", NestedType>, "%s", NestedType> v) {
            if (!v) NullSource<Field, TypeName>();
            if (r) std::memcpy(&(r.pointer->*Member), v.pointer, sizeof(T));
        }>(out);
    }

    template <FixedString Field, auto Member, int ElementType, FixedString ElementName>
    static void Add(MethodList &out, ArrayField<ElementType, ElementName>) {
        using T = std::remove_extent_t<FieldOf<Member>>;
        constexpr std::size_t N = std::extent_v<FieldOf<Member>>;
        static constexpr auto TypeString = ElementName + " [" + DecimalText<N>() + "]";
        out.push_back(Flat<getter<Field>, Held, [](const Container &r) {
            return Inside<ElementType>{&(r.pointer->*Member)[0], r.object, r.matched};
        }>());
        AddSetter<Field, [](Writable r, const ArraySource<T, N, ElementType, TypeString> &v) {
            if (!v.pointer) NullSource<Field, TypeString>();
            // the source lies inside one array field; only the same field of the same record
            // overlaps the destination, and then exactly
            if (r) std::memmove(&(r.pointer->*Member)[0], v.pointer, sizeof(T) * N);
        }>(out);
    }

    template <FixedString Field, auto Member, class Kind>
    static void Field_(MethodList &out) {
        Add<Field, Member>(out, Kind{});
    }

    static constexpr auto New = []() {
        return NewPointer<TypeIndex>{AllocateRecord(sizeof(R), ArraysOf<R>::regions, ArraysOf<R>::count)};
    };

    // The initialiser of the record class (the tp_init slot of its native base, so a call of the
    // class runs no method lookup): the instance holds its own new record (runtime/proxy_object.h)
    // or, for an instance that cannot, a new record becomes its "this" as X_swiginit makes it; then
    // every keyword argument sets the field of its name through the field's setter, in the order
    // given. `held` is the record the instance holds itself (null in the second case); false with an
    // error set on failure.
    static bool Construct(PyObject *self, Py_ssize_t positional, R *&held) {
        if (positional != 0) {
            PyErr_Format(PyExc_TypeError, "%s() takes fields as keyword arguments only", Name.s);
            return false;
        }
        static const RecordKind *const kind = RecordKindOf(ModuleType(TypeIndex), sizeof(R));
        void *record = nullptr;
        if (int done = InitRecordInPlace(self, kind, &record); done != 0) {
            held = static_cast<R *>(record);
            return done > 0;
        }
        held = nullptr;
        PyObject *attached = Invoker<"new_" + Name, Held, New>::Invoke(nullptr);
        if (!attached) return false;
        bool made = InitInstance(self, attached);
        Py_DECREF(attached);
        return made;
    }
    // Keyword names written in a call are interned strings: found by identity first.
    static bool SetField(PyObject *self, R *held, PyObject *name, PyObject *value) {
        const FieldSetter *found = nullptr;
        for (FieldSetter &field : Setters()) {
            if (!field.interned && !(field.interned = PyUnicode_InternFromString(field.name))) return false;
            if (field.interned == name) {
                found = &field;
                break;
            }
        }
        for (const FieldSetter &field : Setters()) {
            if (found) break;
            if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, field.name) == 0) found = &field;
        }
        if (!found) {
            PyErr_Format(PyExc_TypeError, "%s has no field %R", Name.s, name);
            return false;
        }
        if (held) return found->store(held, value);
        PyObject *items[2] = {self, value};
        PyObject *result = found->set(items);
        Py_XDECREF(result);
        return result != nullptr;
    }
    static int Initialise(PyObject *self, PyObject *args, PyObject *keywords) {
        R *held = nullptr;
        if (!Construct(self, PyTuple_Size(args), held)) return -1;
        Py_ssize_t position = 0;
        PyObject *name, *value;
        while (keywords && PyDict_Next(keywords, &position, &name, &value))
            if (!SetField(self, held, name, value)) return -1;
        return 0;
    }

    static bool AddBase(PyObject *bases) {
        static constexpr auto baseName = FixedString("hx.") + Name + "Base";
        OwnedRef base(RecordBase(baseName.s, ModuleType(TypeIndex), sizeof(R), ArraysOf<R>::regions, ArraysOf<R>::count,
                                 &Initialise));
        return base && PyDict_SetItemString(bases, Name.s, base.get()) == 0;
    }

    static void Lifetime(MethodList &out) {
        out.push_back(Flat<"new_" + Name, Held, New>());
        out.push_back(Flat<"delete_" + Name, Held, [](Disowned<R, pointerType, TypeIndex> r) {
            FreeRecord(r.pointer, ArraysOf<R>::count > 0);
        }>());
        out.push_back(Register<Name + "_swigregister", TypeIndex>());
        out.push_back(Init<Name + "_swiginit">());
    }
};

#define HX_FIELD(Rec, field, ...) Rec::Field_<#field, &Rec##Type::field, __VA_ARGS__>(out)

using FlashLayout = Record<hxTFlashLayout, "hxTFlashLayout", types::hxTFlashLayout>;
using FlashLayoutType = hxTFlashLayout;
using DeviceInfo = Record<hxTDeviceInfo, "hxTDeviceInfo", types::hxTDeviceInfo>;
using DeviceInfoType = hxTDeviceInfo;
using ResetProfile = Record<hxTFPGAResetProfile, "hxTFPGAResetProfile", types::hxTFPGAResetProfile>;
using ResetProfileType = hxTFPGAResetProfile;
using RegisterEntry = Record<hxTRegisterEntry, "hxTRegisterEntry", types::hxTRegisterEntry>;
using RegisterEntryType = hxTRegisterEntry;
using TriggerEntry = Record<hxTTriggerEntry, "hxTTriggerEntry", types::hxTTriggerEntry>;
using TriggerEntryType = hxTTriggerEntry;
using MatchInfo = Record<hxTDeviceMatchInfo, "hxTDeviceMatchInfo", types::hxTDeviceMatchInfo>;
using MatchInfoType = hxTDeviceMatchInfo;
using Sensor = Record<hxTDeviceSensor, "hxTDeviceSensor", types::hxTDeviceSensor>;
using SensorType = hxTDeviceSensor;

using FlashField = NestedField<types::hxTFlashLayout, "hxTFlashLayout">;

}  // namespace

bool AddRecordBases(PyObject *bases) {
    return DeviceInfo::AddBase(bases) && FlashLayout::AddBase(bases) && ResetProfile::AddBase(bases) &&
           RegisterEntry::AddBase(bases) && TriggerEntry::AddBase(bases) && MatchInfo::AddBase(bases) &&
           Sensor::AddBase(bases);
}

MethodList RecordMethods() {
    MethodList out;

    DeviceInfo::Lifetime(out);
    HX_FIELD(DeviceInfo, deviceID, TextField);
    HX_FIELD(DeviceInfo, serialNumber, TextField);
    HX_FIELD(DeviceInfo, productName, TextField);
    HX_FIELD(DeviceInfo, productID, IntField);
    HX_FIELD(DeviceInfo, deviceInterface, EnumField<"hxEDeviceInterface">);
    HX_FIELD(DeviceInfo, usbSpeed, EnumField<"hxEUSBSpeed">);
    HX_FIELD(DeviceInfo, deviceMajorVersion, IntField);
    HX_FIELD(DeviceInfo, deviceMinorVersion, IntField);
    HX_FIELD(DeviceInfo, hostInterfaceMajorVersion, IntField);
    HX_FIELD(DeviceInfo, hostInterfaceMinorVersion, IntField);
    HX_FIELD(DeviceInfo, isPLL22150Supported, BoolField);
    HX_FIELD(DeviceInfo, isPLL22393Supported, BoolField);
    HX_FIELD(DeviceInfo, isDrovelEnabled, BoolField);
    HX_FIELD(DeviceInfo, wireWidth, IntField);
    HX_FIELD(DeviceInfo, triggerWidth, IntField);
    HX_FIELD(DeviceInfo, pipeWidth, IntField);
    HX_FIELD(DeviceInfo, registerAddressWidth, IntField);
    HX_FIELD(DeviceInfo, registerDataWidth, IntField);
    HX_FIELD(DeviceInfo, flashSystem, FlashField);
    HX_FIELD(DeviceInfo, flashFPGA, FlashField);
    HX_FIELD(DeviceInfo, hasFMCEEPROM, BoolField);
    HX_FIELD(DeviceInfo, hasResetProfiles, BoolField);
    HX_FIELD(DeviceInfo, fpgaVendor, EnumField<"hxEFPGAVendor">);
    HX_FIELD(DeviceInfo, interfaceCount, IntField);
    HX_FIELD(DeviceInfo, interfaceIndex, IntField);
    HX_FIELD(DeviceInfo, configuresFromSystemFlash, BoolField);
    HX_FIELD(DeviceInfo, hasQuadConfigFlash, BoolField);

    FlashLayout::Lifetime(out);
    HX_FIELD(FlashLayout, sectorCount, UInt32Field);
    HX_FIELD(FlashLayout, sectorSize, UInt32Field);
    HX_FIELD(FlashLayout, pageSize, UInt32Field);
    HX_FIELD(FlashLayout, minUserSector, UInt32Field);
    HX_FIELD(FlashLayout, maxUserSector, UInt32Field);

    ResetProfile::Lifetime(out);
    HX_FIELD(ResetProfile, magic, UInt32Field);
    HX_FIELD(ResetProfile, configFileLocation, UInt32Field);
    HX_FIELD(ResetProfile, configFileLength, UInt32Field);
    HX_FIELD(ResetProfile, doneWaitUS, UInt32Field);
    HX_FIELD(ResetProfile, resetWaitUS, UInt32Field);
    HX_FIELD(ResetProfile, registerWaitUS, UInt32Field);
    HX_FIELD(ResetProfile, padBytes1, ArrayField<types::unsigned_int, "UINT32">);
    HX_FIELD(ResetProfile, wireInValues, ArrayField<types::unsigned_int, "UINT32">);
    HX_FIELD(ResetProfile, registerEntryCount, UInt32Field);
    HX_FIELD(ResetProfile, registerEntries, ArrayField<types::hxTRegisterEntry, "hxTRegisterEntry">);
    HX_FIELD(ResetProfile, triggerEntryCount, UInt32Field);
    HX_FIELD(ResetProfile, triggerEntries, ArrayField<types::hxTTriggerEntry, "hxTTriggerEntry">);
    HX_FIELD(ResetProfile, padBytes2, ArrayField<types::unsigned_char, "UINT8">);

    RegisterEntry::Lifetime(out);
    HX_FIELD(RegisterEntry, address, UInt32Field);
    HX_FIELD(RegisterEntry, data, UInt32Field);

    TriggerEntry::Lifetime(out);
    HX_FIELD(TriggerEntry, address, UInt32Field);
    HX_FIELD(TriggerEntry, mask, UInt32Field);

    MatchInfo::Lifetime(out);
    HX_FIELD(MatchInfo, productName, TextField);
    HX_FIELD(MatchInfo, productBaseID, EnumField<"hxEProduct">);
    HX_FIELD(MatchInfo, productID, IntField);
    HX_FIELD(MatchInfo, usbVID, UInt32Field);
    HX_FIELD(MatchInfo, usbPID, UInt32Field);
    HX_FIELD(MatchInfo, pciDID, UInt32Field);

    Sensor::Lifetime(out);
    HX_FIELD(Sensor, id, IntField);
    HX_FIELD(Sensor, type, EnumField<"hxEDeviceSensorType">);
    HX_FIELD(Sensor, name, TextField);
    HX_FIELD(Sensor, description, TextField);
    HX_FIELD(Sensor, min, DoubleField);
    HX_FIELD(Sensor, max, DoubleField);
    HX_FIELD(Sensor, step, DoubleField);
    HX_FIELD(Sensor, value, DoubleField);
    return out;
}

}  // namespace hx
