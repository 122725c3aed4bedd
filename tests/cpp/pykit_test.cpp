// The Python-object toolkit: enumerations, exceptions and classes made from C++.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/exceptions.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/record_capsule.hpp"
#include "velmorrte/support/pykit/slots.hpp"
#include "velmorrte/support/pykit/vector_method.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

// The values are single bits, so one table serves both the IntEnum and the IntFlag cases, and a
// sum such as 1 + 4 = 5 is a combination and not a member.
enum class _ESampleColour : int { eRed = 1, eGreen = 2, eBlue = 4 };
constexpr velmor::_EnumEntry kSampleColours[] = {{"eRed", 1}, {"eGreen", 2}, {"eBlue", 4}};

}  // namespace VELMOR_TEST_FILE
}  // namespace

// The macro stands at global scope, between two openings of the test namespace, and before the
// first cast of the enumeration; a cast compiled ahead of it would not see the caster.
VELMOR_PY_ENUM_CASTER(VELMOR_TEST_FILE::_ESampleColour)

namespace {
namespace VELMOR_TEST_FILE {

using velmor::test::RunPython;
using velmor::test::ScratchModule;

// Dropping the first character turns eGreen into Green and ebfIdle into bfIdle. The getter reads
// the name from the member it is called on, so one property works on whichever enumeration
// receives it.
nb::object CompactName() {
    return velmor::_PyProperty([](nb::handle self) { return nb::cast<std::string>(self.attr("name")).substr(1); });
}

TEST(PyKitEnum, CustomPythonBaseAndCppPropertyOnMembers) {
    nb::module_ m = ScratchModule("pykit_enum_a");
    // The Python base has no members of its own, because Python refuses to subclass an enumeration
    // that has some. Its doubled gives 2 * 2 = 4 for eGreen, next to the compactName that comes
    // from C++.
    nb::dict ns = RunPython(R"(
import enum
class FwIntEnumBase(enum.IntEnum):
    @property
    def doubled(self):
        return 2 * self.value
)");
    nb::object cls = velmor::_MakePyEnum(
        m, {.name = "_EColour", .base = ns["FwIntEnumBase"], .members = kSampleColours,
            .attrs = {{"compactName", CompactName()}}});
    ns["_EColour"] = cls;
    // A failed assert in the script comes back to C++ as nb::python_error and fails the case, so
    // the Python checks need no EXPECT around them.
    nb::exec(R"(
assert [c.name for c in _EColour] == ["eRed", "eGreen", "eBlue"]
assert [c.value for c in _EColour] == [1, 2, 4]
assert issubclass(_EColour, FwIntEnumBase) and _EColour.eBlue == 4
assert _EColour.eGreen.compactName == "Green" and _EColour.eGreen.doubled == 4
assert _EColour.__module__ == "pykit_enum_a"
)", ns);
}

TEST(PyKitEnum, PythonSubclassOfCreatedBaseGetsPropertiesAndAuto) {
    nb::module_ m = ScratchModule("pykit_enum_b");
    // With an empty member list the created class stays open for subclassing. Python then runs its
    // own enumeration machinery on the subclass below, including auto(), although the base came
    // from C++.
    nb::object base = velmor::_MakePyEnum(m, {.name = "_FwIntFlag", .base = velmor::_HostEnumBase("IntFlag"),
                                              .members = {}, .attrs = {{"compactName", CompactName()}}});
    nb::dict ns = RunPython("import enum");
    ns["_FwIntFlag"] = base;
    // For a flag auto() takes the next free power of two: after 0 come 1, 2 and 4. Iteration
    // leaves out the zero value, so the list has three entries while ebfNone can still be read by
    // name.
    nb::exec(R"(
class _EPhase(_FwIntFlag):
    ebfNone = 0
    ebfIdle = enum.auto()
    ebfRun = enum.auto()
    ebfStop = enum.auto()
assert [p.value for p in _EPhase] == [1, 2, 4]
assert _EPhase.ebfNone == 0 and _EPhase.ebfIdle.compactName == "bfIdle"
assert isinstance(_EPhase.ebfIdle | _EPhase.ebfRun, _EPhase)
)", ns);
}

TEST(PyKitEnum, UniqueRefusesAliases) {
    // Both names share the value 1, which Python treats as one member with a second name. The same
    // table is used twice below: refused with unique set, accepted without it.
    constexpr velmor::_EnumEntry aliased[] = {{"eOne", 1}, {"eUno", 1}};
    nb::module_ m = ScratchModule("pykit_enum_c");
    // FAIL covers the path where nothing is thrown. Only the Python error is caught here, so a C++
    // exception of another kind would fail the case by itself.
    try {
        (void)velmor::_MakePyEnum(
            m, {.name = "_EAliased", .base = velmor::_HostEnumBase("Enum"), .members = aliased, .unique = true});
        FAIL() << "unique accepted an alias";
    } catch (const nb::python_error& e) {
        EXPECT_TRUE(e.matches(PyExc_ValueError));
    }
    nb::object lenient = velmor::_MakePyEnum(
        m, {.name = "_ELenient", .base = velmor::_HostEnumBase("Enum"), .members = aliased});
    EXPECT_EQ(nb::len(lenient), 1u);  // the alias is no member of its own
}

TEST(PyKitEnum, NonMemberKeepsMangledConstantOfUnderscoredClassOutOfMembers) {
    nb::module_ m = ScratchModule("pykit_enum_f");
    // Inside a class body Python rewrites __LIMIT to the class name stripped of its leading
    // underscores, with one underscore put in front. For _ESampleColour that gives
    // _ESampleColour__LIMIT, so the attribute added from C++ has to be spelled in full.
    nb::object cls = velmor::_MakePyEnum(
        m, {.name = "_ESampleColour", .base = velmor::_HostEnumBase("IntEnum"), .members = kSampleColours,
            .attrs = {{"_ESampleColour__LIMIT", velmor::_PyEnumNonMember(nb::int_(8))}}, .unique = true});
    // Three colours and no fourth entry: the constant 8 can be read from the class, but it is
    // neither counted nor listed in __members__.
    EXPECT_EQ(nb::len(cls), 3u);
    EXPECT_EQ(nb::cast<int>(cls.attr("_ESampleColour__LIMIT")), 8);
    EXPECT_FALSE(nb::cast<bool>(cls.attr("__members__").attr("__contains__")("_ESampleColour__LIMIT")));
}

TEST(PyKitEnum, CppEnumCrossesAsItsMembers) {
    nb::module_ m = ScratchModule("pykit_enum_d");
    // Binding ties the Python class to the C++ type, which the casts below need in order to find
    // it; _MakePyEnum as used above takes no C++ type.
    nb::object cls = velmor::_BindPyEnum<_ESampleColour>(
        m, {.name = "_ESampleColour", .base = velmor::_HostEnumBase("IntFlag"), .members = kSampleColours});
    // The function doubles the value and wraps at the end: eGreen is 2 and gives 4, which is
    // eBlue, while eBlue gives eRed and not 8, a value no member has.
    nb::object next = nb::cpp_function([](_ESampleColour c) {
        return c == _ESampleColour::eBlue ? _ESampleColour::eRed : static_cast<_ESampleColour>(2 * int(c));
    });
    nb::object back = next(cls.attr("eGreen"));
    // Identity is checked and not equality, because an IntFlag member also equals a plain integer:
    // a bare 4 coming back would pass an equality test.
    EXPECT_TRUE(back.is(cls.attr("eBlue")));
    EXPECT_EQ(nb::cast<_ESampleColour>(cls.attr("eRed")), _ESampleColour::eRed);
    EXPECT_TRUE(nb::cast(_ESampleColour::eGreen).is(cls.attr("eGreen")));
    EXPECT_THROW(next("eRed"), nb::python_error);  // a string is no member
}

// A value no single member holds is still the class's to answer: a flag combination.
TEST(PyKitEnum, FlagCombinationCrossesBothWays) {
    nb::module_ m = ScratchModule("pykit_enum_f");
    (void)velmor::_BindPyEnum<_ESampleColour>(
        m, {.name = "_ESampleColour", .base = velmor::_HostEnumBase("IntFlag"), .members = kSampleColours});
    const nb::handle cls = nb::cast(_ESampleColour::eRed).type();  // the first class bound stays in force
    // eRed is 1 and eBlue is 4, so Python's own combination is 5, the number the C++ side casts.
    // The result is compared by value and by class, since no named member stands for it.
    const nb::object both = cls.attr("eRed").attr("__or__")(cls.attr("eBlue"));
    EXPECT_TRUE(nb::cast(static_cast<_ESampleColour>(5)).equal(both));
    EXPECT_TRUE(nb::isinstance(nb::cast(static_cast<_ESampleColour>(5)), cls));
    EXPECT_EQ(static_cast<int>(nb::cast<_ESampleColour>(both)), 5);
}

TEST(PyKitEnum, CreationIsCachedAcrossThreads) {
    constexpr int kThreads = 8;
    nb::module_ m = ScratchModule("pykit_enum_e");
    // The vector gets its full size before the threads start, so each thread writes an element of
    // its own and needs no lock. The pointers own nothing; they are only compared, and the module
    // attribute read below still refers to the class.
    std::vector<PyObject*> made(kThreads, nullptr);
    velmor::test::RunOnAttachedThreads(kThreads, [&](int i) {
        nb::object cls = velmor::_MakePyEnum(
            m, {.name = "_ERaced", .base = velmor::_HostEnumBase("IntEnum"), .members = kSampleColours});
        made[i] = cls.ptr();
    });
    for (PyObject* cls : made) EXPECT_EQ(cls, made.front());
    EXPECT_EQ(m.attr("_ERaced").ptr(), made.front());
}

TEST(PyKitException, PythonRaisesCatchesAndSubclasses) {
    nb::module_ m = ScratchModule("pykit_exc");
    nb::object base = velmor::_MakePyException(m, {.name = "_VmoXcpRoot", .bases = nb::make_tuple(nb::handle(PyExc_Exception))});
    // The child has two bases, so both except Root and except LookupError catch it. The script
    // also derives a Python class from it, to show that the result behaves as an ordinary
    // exception class.
    nb::object derived = velmor::_MakePyException(
        m, {.name = "_VmoChild", .bases = nb::make_tuple(base, nb::handle(PyExc_LookupError)), .doc = "a child"});
    nb::dict ns = RunPython("");
    ns["Root"] = base;
    ns["Child"] = derived;
    nb::exec(R"(
try:
    raise Child("boom")
except Root as e:
    assert isinstance(e, LookupError) and str(e) == "boom"
class Mine(Child):
    pass
try:
    raise Mine()
except Child:
    pass
assert Child.__module__ == "pykit_exc" and Child.__doc__ == "a child"
)", ns);
}

// What a vector-call method's body throws, and the host's error it raises then.
struct _ThrownCase {
    const char* name;
    // The body is run inside the test's try block, so a case can throw whatever a method body
    // might, even a plain integer.
    std::function<void()> thrower;
    // The address of the variable is stored and not the exception object, because the interpreter
    // fills in the PyExc variables when it starts.
    PyObject** kind;
    // Null means that only the kind is checked. The text is compared with str() of the raised
    // value, and for a KeyError that is the repr of the key, hence the inner quotes around no key.
    const char* text;
};

TEST(PyKitVectorMethod, WhatTheBodyThrowsRaisesAsNanobindReportsIt) {
    const std::vector<_ThrownCase> cases = {
        {"python", [] { PyErr_SetString(PyExc_LookupError, "looked"); throw nb::python_error(); }, &PyExc_LookupError, "looked"},
        {"nanobind type", [] { throw nb::type_error("wrong type"); }, &PyExc_TypeError, "wrong type"},
        {"nanobind key", [] { throw nb::key_error("no key"); }, &PyExc_KeyError, "'no key'"},
        {"memory", [] { throw std::bad_alloc(); }, &PyExc_MemoryError, nullptr},
        {"argument", [] { throw std::invalid_argument("bad argument"); }, &PyExc_ValueError, "bad argument"},
        {"range", [] { throw std::out_of_range("too far"); }, &PyExc_IndexError, "too far"},
        {"overflow", [] { throw std::overflow_error("too big"); }, &PyExc_OverflowError, "too big"},
        {"other standard", [] { throw std::runtime_error("ran out"); }, &PyExc_RuntimeError, "ran out"},
        {"unknown", [] { throw 7; }, &PyExc_SystemError, "an exception of unknown type"},
    };
    for (const _ThrownCase& c : cases) {
        try {
            c.thrower();
        } catch (...) {
            // This has to run inside the catch block, because it is given no argument and works on
            // the exception being handled at that moment. It leaves a Python error set.
            velmor::_PyRaiseCaught();
        }
        // The default constructor takes over the pending Python error and clears it, so the next
        // case starts with none set.
        const nb::python_error raised;
        EXPECT_TRUE(raised.matches(*c.kind)) << c.name;
        if (c.text != nullptr) {
            EXPECT_EQ(std::string(nb::str(raised.value()).c_str()), c.text) << c.name;
        }
    }
}

// A plain struct with no base from the toolkit: any type held by a shared_ptr can be attached. The
// object outlives the call to __init__ because the Python instance then carries it.
struct _Counter {
    int count = 0;
};

TEST(PyKitClass, AbcBaseWithCppMethodsAndCarriedObject) {
    nb::module_ m = ScratchModule("pykit_cls");
    // Both members are abstract, so Python lets _Task be instantiated only if the attributes made
    // in C++ count as overrides of Run and runCount.
    nb::dict ns = RunPython(R"(
import abc
class ITask(abc.ABC):
    @abc.abstractmethod
    def Run(self): ...
    @property
    @abc.abstractmethod
    def runCount(self): ...
)");
    // __init__ attaches a new counter to each instance, and the other two entries find it again
    // through _CppOf. They dereference the result unchecked, so they depend on __init__ having
    // run.
    nb::object cls = velmor::_MakePyClass(
        m, {.name = "_Task",
            .bases = nb::make_tuple(ns["ITask"]),
            .attrs = {{"__init__", velmor::_PyMethod("__init__", [](nb::handle self) {
                           velmor::_AttachCpp(self, std::make_shared<_Counter>());
                       })},
                      {"Run", velmor::_PyMethod("Run", [](nb::handle self) { return ++velmor::_CppOf<_Counter>(self)->count; })},
                      {"runCount", velmor::_PyProperty([](nb::handle self) { return velmor::_CppOf<_Counter>(self)->count; })}}});
    ns["_Task"] = cls;
    // Sub has no __init__ of its own and gets its counter from the inherited one. Its first Run
    // makes that counter 1 and returns 1 * 10 = 10, unaffected by the two calls made on t.
    nb::exec(R"(
t = _Task()
assert isinstance(t, ITask)
assert t.Run() == 1 and t.Run() == 2 and t.runCount == 2
class Sub(_Task):
    def Run(self):
        return super().Run() * 10
assert Sub().Run() == 10
)", ns);
    nb::object task = ns["t"];
    EXPECT_EQ(velmor::_CppOf<_Counter>(task)->count, 2);
    // Asking for another type, or asking an object that is no such instance, gives a null pointer
    // and raises nothing. Callers therefore have to test the result when the type is not certain.
    EXPECT_EQ(velmor::_CppOf<std::string>(task), nullptr);  // carries no object of that type
    EXPECT_EQ(velmor::_CppOf<_Counter>(nb::int_(3)), nullptr);
}

// Python code may put anything in the carrier's slot: only a carrier the toolkit made
// for the asked type is taken; any other object, a carrier of another type, a capsule of
// that type's name, or a carrier Python tried to make itself carries nothing.
TEST(PyKitClass, ReplacedCarrierIsTakenOnlyWhenTheToolkitMadeIt) {
    struct Case {
        const char* name;
        const char* replace;  // run with t, other (carrying count 5) and foreign in scope
        int count;            // -1: carries no _Counter
    } const cases[] = {
        {"Kept", "pass", 2},
        {"AnotherCarrier", "t._vmcpp = other._vmcpp", 5},
        {"NoCapsule", "t._vmcpp = 3", -1},
        {"CapsuleOfAnotherName", "import datetime\nt._vmcpp = datetime.datetime_CAPI", -1},
        {"SameNameMadeElsewhere", "t._vmcpp = foreign", -1},
        {"Emptied", "del t._vmcpp", -1},
        {"CarrierOfAnotherType", "t._vmcpp = text._vmcpp", -1},
        {"CarrierMadeByPython", "try:\n    t._vmcpp = type(t._vmcpp)()\nexcept TypeError:\n    pass", 2},
    };
    // The class is created once and shared by the cases, while each case makes its own instances.
    // A carrier replaced in one case therefore cannot be seen by the next.
    static const nb::object cls = velmor::_MakePyClass(
        ScratchModule("pykit_cls_carrier"),
        {.name = "_Counted", .bases = nb::tuple(),
         .attrs = {{"__init__", velmor::_PyMethod("__init__", [](nb::handle self, int count_) {
                        velmor::_AttachCpp(self, std::make_shared<_Counter>(_Counter{count_}));
                    })}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ctypes has to be told the argument and result types of PyCapsule_New. By default it
        // would treat the result as a C int, which cannot hold an object pointer on a 64-bit
        // platform.
        nb::dict ns = RunPython(R"(
import ctypes
make = ctypes.pythonapi.PyCapsule_New
make.restype = ctypes.py_object
make.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
)");
        ns["t"] = cls(2);
        ns["other"] = cls(5);
        ns["text"] = cls(7);
        // text first gets a counter of 7 from __init__, and this second attach replaces it with a
        // string. Its carrier is thus a genuine one made by the toolkit, but for a type other than
        // the one asked for.
        velmor::_AttachCpp(ns["text"], std::make_shared<std::string>("seven"));
        // The capsule borrows the name it is given and does not copy it. The script therefore puts
        // these bytes into nameKept, which stays in the namespace as long as the capsule is used.
        ns["counterName"] = nb::bytes(typeid(_Counter).name());
        // Its pointer is a Python object's, not a holder: taking it would read garbage.
        nb::exec("nameKept = ctypes.create_string_buffer(counterName)\n"
                 "foreign = make(id(other), ctypes.addressof(nameKept), None)\n", ns);
        nb::exec(nb::str(c.replace), ns);
        // Holding the shared_ptr keeps the counter alive while its count is read. Null becomes -1,
        // a count no instance here is given. CarrierMadeByPython expects 2 because the attempted
        // construction raises TypeError and t keeps its own carrier.
        const std::shared_ptr<_Counter> carried = velmor::_CppOf<_Counter>(ns["t"]);
        EXPECT_EQ(carried ? carried->count : -1, c.count);
    }
}

struct _FacedCounter : velmor::_PyFaced {
    int count = 0;
};

struct _FacedRecord {
    std::shared_ptr<_FacedCounter> obj;
};
// The same name is used to make a record capsule and to ask for its record.
constexpr const char* kFacedRecordName = "pykit_test.facedrecord";

// A faced object keeps the record of one carrier or record capsule in itself and allocates
// the others': in any order of attaching and dropping faces and records, each reaches the
// object and the object lives exactly while one of them holds it.
TEST(PyKitClass, FacedObjectLivesWhileAnyOfItsCarriersDoes) {
    struct Case {
        const char* name;
        // "aN": face N carries the object; "dN": face N is dropped; "rN": record N holds
        // the object; "xN": record N is dropped
        const char* steps;
    } const cases[] = {
        {"OneFace", "a0 d0"},
        {"FirstDroppedFirst", "a0 a1 d0 d1"},
        {"LastDroppedFirst", "a0 a1 d1 d0"},
        {"ReplacedOnItsFace", "a0 a0 d0"},
        {"RoomTakenAgainAfterItsCarrierWent", "a0 a1 d0 a0 d1 a1 d0 d1"},
        {"OneRecord", "r0 x0"},
        {"RecordInTheRoomThenFaces", "r0 a0 a1 x0 d1 a1 d0 d1"},
        {"FaceInTheRoomThenRecords", "a0 r0 r1 d0 x1 r1 x0 x1"},
        {"RecordsTakeTheRoomInTurn", "r0 r1 x0 r0 x1 x0"},
    };
    static const nb::object cls = velmor::_MakePyClass(ScratchModule("pykit_cls_faced"), {.name = "_Faced", .bases = nb::tuple()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both faces exist from the start but carry nothing, while the two records start as null
        // objects. The checks below allow for either state.
        nb::object faces[2] = {cls(), cls()};
        bool carries[2] = {false, false};
        nb::object records[2];
        // The seed is the only owner until the first step moves it into a face or a record. From
        // then on the test keeps just the weak pointer and a raw address, so it does not prolong
        // the object's life.
        std::shared_ptr<_FacedCounter> seed = std::make_shared<_FacedCounter>();
        const std::weak_ptr<_FacedCounter> obj = seed;
        _FacedCounter* const raw = seed.get();
        // A step followed by a space advances by three characters and the last one by two, so that
        // the loop stops exactly on the terminator. For "a0 d0" the offsets are 0, 3 and then 5,
        // the end.
        for (const char* step = c.steps; *step != '\0'; step += step[2] == '\0' ? 2 : 3) {
            const int face = step[1] - '0';
            if (step[0] == 'a') {
                // After the first step seed is empty and the object comes from obj.lock().
                // Attaching to a face that already carries it, as in "a0 a0 d0", must release the
                // old reference and still keep the object alive.
                velmor::_AttachCpp(faces[face], seed ? std::move(seed) : obj.lock());
                carries[face] = true;
            } else if (step[0] == 'd') {
                // Assigning a new instance releases the old face, and with it the reference it
                // carried. The slot then holds a face that carries nothing.
                faces[face] = cls();
                carries[face] = false;
            } else if (step[0] == 'r') {
                records[face] = velmor::_PyRoomRecordCapsule<&_FacedRecord::obj>(
                    _FacedRecord{seed ? std::move(seed) : obj.lock()}, kFacedRecordName);
            } else {
                records[face].reset();
            }
            // Both faces and both records are checked after every step, not only the one just
            // changed, because dropping one carrier must not disturb what another one reaches.
            // Comparing with raw also shows that it is still the same object.
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(velmor::_CppOf<_FacedCounter>(faces[i]).get(), carries[i] ? raw : nullptr);
                const _FacedRecord* held = velmor::_PyRecordIn<_FacedRecord>(records[i], kFacedRecordName);
                EXPECT_EQ(held != nullptr ? held->obj.get() : nullptr, records[i].is_valid() ? raw : nullptr);
            }
            // In "a0 a1 d0 d1" the object must survive d0, because face 1 still holds it, and must
            // be gone right after d1. A leaked reference would show here as an object that has not
            // expired.
            EXPECT_EQ(obj.expired(), !carries[0] && !carries[1] && !records[0].is_valid() && !records[1].is_valid());
        }
    }
}

TEST(PyKitClass, DeclaredSlotsOpenAttributesNestingMetaclassAndClassMethod) {
    nb::module_ m = ScratchModule("pykit_cls_opts");
    nb::dict ns = RunPython("class Meta(type):\n    tag = 'meta'\n");
    // A tuple of names becomes __slots__, and instances then have no __dict__. The next class
    // passes None, which leaves __slots__ undeclared, so its instances accept new attributes.
    nb::object slotted = velmor::_MakePyClass(m, {.name = "_Slotted", .bases = nb::tuple(),
                                                  .slots = nb::make_tuple("_bFlag")});
    nb::object open = velmor::_MakePyClass(
        m, {.name = "_Open", .bases = nb::tuple(),
            .attrs = {{"Make", velmor::_PyClassMethod("Make", [](nb::handle cls) { return cls(); })}},
            .slots = nb::none(), .metaclass = ns["Meta"]});
    // With a dotted qualname the class is not set on the module, where _Inner would look like a
    // top-level name. The caller has to place it on its outer class, which this case does not do.
    nb::object nested = velmor::_MakePyClass(m, {.name = "_Inner", .bases = nb::tuple(), .qualname = "_Open._Inner"});
    ns["_Slotted"] = slotted;
    ns["_Open"] = open;
    ns["_Inner"] = nested;
    ns["m"] = m;
    nb::exec(R"(
assert _Slotted.__slots__ == ("_bFlag",) and not hasattr(_Slotted(), "__dict__")
o = _Open.Make()
o.anything = 1
assert type(_Open).tag == "meta" and not hasattr(_Open, "__slots__")
assert _Inner.__qualname__ == "_Open._Inner" and not hasattr(m, "_Inner") and hasattr(m, "_Open")
)", ns);
}

// A slot read or written by name answers as getattr and setattr would, whatever the
// class does with its attribute access and however it changes after the first read.
TEST(PyKitSlotName, AnswersAsTheHostsAttributeAccess) {
    static constinit const velmor::_PySlotName slot("_x");
    // Each class changes a different part of attribute access. __getattr__ is asked only after the
    // normal lookup fails, so Fallback answers 7 once the slot is set, while __getattribute__
    // answers in place of the lookup even then.
    nb::dict ns = RunPython(R"(
class Plain:
    __slots__ = ("_x",)
class Fallback:
    __slots__ = ("_x",)
    def __getattr__(self, name):
        return "fallback"
class Intercepts:
    __slots__ = ("_x",)
    def __getattribute__(self, name):
        return "intercepted"
class Shadowed(Plain):
    _x = property(lambda self: "property")
class Open:
    pass
class Watched:
    __slots__ = ("_x", "seen")
    def __setattr__(self, name, value):
        object.__setattr__(self, "seen", (name, value))
        object.__setattr__(self, name, value)
)");
    // Shadowed is only read, since its property has no setter. An unset attribute with no fallback
    // gives an invalid object and not a raised AttributeError.
    struct Case {
        const char* cls;
        bool bSet;
        const char* expected;  // null: no value
    } const cases[] = {
        {"Plain", true, "7"},
        {"Plain", false, nullptr},
        {"Fallback", false, "fallback"},
        {"Fallback", true, "7"},
        {"Intercepts", true, "intercepted"},
        {"Shadowed", false, "property"},
        {"Open", true, "7"},
        {"Open", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + (c.bSet ? " set" : " unset"));
        for (int round = 0; round < 2; ++round) {  // the second read takes the known member
            // A new object of the same class is made in each round, so what was learnt from the
            // first object has to hold for the second.
            nb::object obj = ns[c.cls]();
            if (c.bSet)
                slot.Set(obj, nb::int_(7));
            nb::object got = slot.Get(obj);
            if (c.expected == nullptr)
                EXPECT_FALSE(got.is_valid());
            else
                EXPECT_EQ(nb::cast<std::string>(nb::str(got)), c.expected);
        }
    }

    nb::object plain = ns["Plain"]();
    slot.Set(plain, nb::int_(1));
    EXPECT_EQ(nb::cast<int>(slot.Get(plain)), 1);
    // The property replaces the slot's descriptor on the class. The 1 stored in the instance can
    // then no longer be reached by name, and an answer remembered from the earlier read would
    // still return it.
    nb::setattr(ns["Plain"], "_x", nb::eval("property(lambda self: 'changed')", ns));  // the class changes after a read
    EXPECT_EQ(nb::cast<std::string>(slot.Get(plain)), "changed");

    nb::object watched = ns["Watched"]();
    // Watched stores the name and value before it sets the slot. A write that went straight to the
    // slot would leave seen unset, and reading it below would raise.
    slot.Set(watched, nb::int_(5));
    EXPECT_EQ(nb::cast<std::string>(nb::repr(watched.attr("seen"))), "('_x', 5)");
    EXPECT_EQ(nb::cast<int>(slot.Get(watched)), 5);
}

// A value replaced by a write is released once, after the new value stands: a finalizer
// of the old value that reads the slot finds the new one, and no count is left behind.
TEST(PyKitSlotName, ReleasesAReplacedValueAfterTheNewOneStands) {
    static constinit const velmor::_PySlotName slot("_x");
    nb::dict ns = RunPython(R"(
class Plain:
    __slots__ = ("_x",)
class Old:
    def __del__(self):
        seen.append(holder._x)
seen = []
holder = Plain()
fresh = object()
)");
    nb::object holder = ns["holder"];
    nb::object fresh = ns["fresh"];
    // This count is taken before the slot holds the object, so it covers just the references from
    // the namespace and from the local variable, and whatever else stands at that moment.
    const Py_ssize_t initial = Py_REFCNT(fresh.ptr());
    constexpr int kRounds = 2;  // the second write takes the known member
    for (int round = 0; round < kRounds; ++round) {
        // The temporary is gone at the end of this statement, which leaves the slot as the sole
        // owner of the Old object. The next write therefore triggers its finalizer at once.
        slot.Set(holder, ns["Old"]());
        slot.Set(holder, fresh);
    }
    EXPECT_TRUE(nb::cast<bool>(nb::eval("len(seen) == 2 and all(s is fresh for s in seen)", ns)));
    // The finalizers left two references to fresh in seen. They are dropped here and the slot's
    // own reference on the next line, after which the count must be back at its initial value.
    nb::exec("seen.clear()", ns);
    slot.Set(holder, nb::none());
    EXPECT_EQ(Py_REFCNT(fresh.ptr()), initial);
}

// A read hands out exactly one count of the value, or None for an unset slot.
TEST(PyKitSlotName, ReadTakesOneCountOfTheValue) {
    static constinit const velmor::_PySlotName slot("_x");
    nb::dict ns = RunPython("class Plain:\n    __slots__ = ('_x',)\nholder = Plain()\nvalue = object()\n");
    nb::object holder = ns["holder"];
    nb::object value = ns["value"];
    EXPECT_TRUE(slot.GetOrNone(holder).is_none());
    slot.Set(holder, value);
    // The count is taken with the value already in the slot, so the slot's own reference is part
    // of held and a read may add just one more.
    const Py_ssize_t held = Py_REFCNT(value.ptr());
    for (int round = 0; round < 2; ++round) {  // the second read takes the known member
        nb::object got = slot.GetOrNone(holder);
        EXPECT_TRUE(got.is(value));
        EXPECT_EQ(Py_REFCNT(value.ptr()), held + 1);
    }
    // Each result went out of scope at the end of its round. A read that took a count too many
    // would leave the total above held by now.
    EXPECT_EQ(Py_REFCNT(value.ptr()), held);
}

// A class changed after its slot was read by name answers as the host answers it then.
TEST(PyKitSlotName, FollowsAClassChangedBetweenReads) {
    // Deleting the descriptor from Base leaves no attribute at all, because Derived has empty
    // slots and no __dict__. Moving obj to Other works because both lay out the single slot alike,
    // so the stored 7 is still found there.
    struct Case {
        const char* name;
        const char* change;    // run with obj, Base, Derived and Other in scope
        const char* expected;  // null: no value
    } const cases[] = {
        {"PropertyOnClass", "Derived._x = property(lambda self: 'property')", "property"},
        {"PropertyOnBase", "Base._x = property(lambda self: 'base property')", "base property"},
        {"OwnAttributeRead", "Derived.__getattribute__ = lambda self, name: 'intercepted'", "intercepted"},
        {"FallbackForDeletedValue", "Derived.__getattr__ = lambda self, name: 'fallback'\ndel obj._x", "fallback"},
        {"SlotDescriptorDeleted", "del Base._x", nullptr},
        {"UnrelatedAttributeAdded", "Base.other = 1", "7"},
        {"InstanceGivenAnotherClass", "obj.__class__ = Other", "7"},
        {"OtherClassFallsBack", "obj.__class__ = Other\ndel obj._x", "other's fallback"},
    };
    // One name serves all the cases, but the script builds new classes for each, so what was
    // learnt about one case's Derived is no answer for the next one's.
    static constinit const velmor::_PySlotName slot("_x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nb::dict ns = RunPython(R"(
class Base:
    __slots__ = ("_x",)
class Derived(Base):
    __slots__ = ()
class Other:
    __slots__ = ("_x",)
    def __getattr__(self, name):
        return "other's fallback"
obj = Derived()
obj._x = 7
)");
        nb::object obj = ns["obj"];
        // Both reads come before the change, so that the name has an answer for this class to
        // outgrow. Without them the case would only test a first read.
        for (int round = 0; round < 2; ++round)  // the second read takes the known member
            EXPECT_EQ(nb::cast<int>(slot.Get(obj)), 7);
        nb::exec(nb::str(c.change), ns);
        // The second read after the change matters too: whatever the name learnt from the first
        // has to be right for the class as it now stands.
        for (int round = 0; round < 2; ++round) {
            nb::object got = slot.Get(obj);
            if (c.expected == nullptr)
                EXPECT_FALSE(got.is_valid());
            else
                EXPECT_EQ(nb::cast<std::string>(nb::str(got)), c.expected);
        }
    }
}

// More classes than a name keeps answers for, the slot at another offset in each (after
// its own count of slots that sort before it) or absent (the generic way): classes whose
// answers take the same room, read in turn, each get their own member, from any thread.
class PyKitSlotNameShared : public testing::Test {
protected:
    // This must equal the range(40) in the script below; SetUp checks the length of the list, and
    // a mismatch there ends the test before its body runs.
    static constexpr int kClasses = 40;
    static constexpr int kRounds = 50;

    void SetUp() override {
        // Python lays out slots in sorted order, so the k pads named _a come before _x. For k = 3
        // the slot is the fourth, while k = 4 gets no slots and keeps everything in __dict__. The
        // pads hold text, so a read at another class's offset gives a string or another wrong
        // value.
        ns_ = RunPython(R"(
def make(k):
    pads = tuple(f"_a{i}" for i in range(k))
    body = {} if k % 5 == 4 else {"__slots__": pads + ("_x",)}
    obj = type(f"C{k}", (), body)()
    for i, pad in enumerate(pads):
        setattr(obj, pad, f"pad {i}")
    obj._x = k
    return obj
objs = [make(k) for k in range(40)]
)");
        objs_ = ns_["objs"];
        ASSERT_EQ(nb::len(objs_), static_cast<std::size_t>(kClasses));
    }

    // How many reads through slot_ did not answer the object's own value.
    int WrongReads(const velmor::_PySlotName& slot_) const {
        int wrong = 0;
        // Going through all the classes within a round makes neighbouring reads belong to
        // different classes, which keeps them competing for the same room. One call makes 50 * 40
        // = 2000 reads.
        for (int round = 0; round < kRounds; ++round)
            for (int k = 0; k < kClasses; ++k) {
                nb::object got = slot_.Get(objs_[k]);
                // The order of the tests matters: an invalid result has no type to check, and
                // casting a pad's text to int would throw and end the count instead of adding to
                // it.
                if (!got.is_valid() || !PyLong_CheckExact(got.ptr()) || nb::cast<int>(got) != k)
                    ++wrong;
            }
        return wrong;
    }

    nb::dict ns_;
    nb::list objs_;
};

TEST_F(PyKitSlotNameShared, EachClassKeepsItsOwnMember) {
    static constinit const velmor::_PySlotName narrow("_x");
    static constinit const velmor::_PyWideSlotName<8> wide("_x");
    EXPECT_EQ(WrongReads(narrow), 0);
    EXPECT_EQ(WrongReads(wide), 0);
    // Each object is given the value it already has, so a write that lands at another class's
    // offset shows up as a changed _x or not at all in its own place. Python then reads the values
    // back without the toolkit.
    for (int k = 0; k < kClasses; ++k)
        narrow.Set(objs_[k], nb::int_(k));  // written through the known member, read back by the host
    EXPECT_TRUE(nb::cast<bool>(nb::eval("all(o._x == k for k, o in enumerate(objs))", ns_)));
}

TEST_F(PyKitSlotNameShared, ThreadsShareTheAnswers) {
    // The name belongs to this case alone and has answered nothing yet, so the threads also race
    // to fill it in. Together they make 4 * 2000 = 8000 reads.
    static constinit const velmor::_PyWideSlotName<16> slot("_x");
    std::atomic<int> wrong{0};
    velmor::test::RunOnAttachedThreads(4, [&](int) { wrong += WrongReads(slot); });
    EXPECT_EQ(wrong.load(), 0);
}

// Whether a class takes a hook's C++ body, asked by C++ callers by the name's text or
// through the name's own kept answers, follows the class as it is changed between asks,
// names asked through a reused buffer, and classes and names asked from many threads at
// once, more of them than the answers kept in front.
class PyKitHookAnswers : public testing::Test {
protected:
    // With eight names, one round covers 300 * 8 = 2400 pairs of class and name, and five rounds
    // make 12000 asks per call of WrongAnswers.
    static constexpr int kClasses = 300;
    static constexpr int kNames = 8;
    static constexpr int kRounds = 5;

    void SetUp() override {
        // The base class is created once and shared by every case of the fixture, while its
        // subclasses are made anew each time. A case that changes the base must therefore restore
        // it.
        static const nb::object hooked = [] {
            velmor::_PyAttrs attrs;
            for (int n = 0; n < kNames; ++n)
                attrs.push_back(velmor::_PyHookAttr(kNameTexts[n], [](nb::handle) { return 1; }));
            return velmor::_MakePyClass(ScratchModule("pykit_hook_answers"),
                                        {.name = "_Hooked", .bases = nb::tuple(), .attrs = std::move(attrs)});
        }();
        ns_ = RunPython(R"(
def make(k, names):
    # class k overrides the names whose bit is set in k
    body = {name: (lambda self: 0) for i, name in enumerate(names) if k >> i & 1}
    return type(f"Made{k}", (Hooked,), body)
)");
        ns_["Hooked"] = hooked;
        nb::list names;
        for (const char* n : kNameTexts)
            names.append(nb::str(n));
        // The factor 37 is odd, so the first 256 classes get each of the 256 override masks once
        // and the rest repeat from the start. Class 0 gets mask 0; class 1 gets 37, which is 32 +
        // 4 + 1 and overrides _HookA, _HookC and _HookF.
        for (int k = 0; k < kClasses; ++k)
            classes_.append(ns_["make"](k * 37 % 256, names));
    }

    // The formula must stay the same as the one in SetUp, since it gives the expected answer
    // without asking Python.
    static bool Overrides(int class_, int name_) { return (class_ * 37 % 256) >> name_ & 1; }

    static bool TakesBody(nb::handle cls_, int name_, bool bKept_) {
        return bKept_ ? kHookNames[name_].ClassTakesBody(cls_) : velmor::_PyClassTakesHookBody(cls_, kNameTexts[name_]);
    }

    // How many asks over every class and name answered wrongly.
    int WrongAnswers(bool bKept_) const {
        int wrong = 0;
        for (int round = 0; round < kRounds; ++round)
            for (int k = 0; k < kClasses; ++k)
                for (int n = 0; n < kNames; ++n)
                    if (TakesBody(classes_[k], n, bKept_) == Overrides(k, n))
                        ++wrong;
        return wrong;
    }

    static constexpr const char* kNameTexts[kNames] = {"_HookA", "_HookB", "_HookC", "_HookD",
                                                       "_HookE", "_HookF", "_HookG", "_HookH"};
    static constexpr bool kAskWays[] = {false, true};  // by text, by the name's kept answers
    // The order must match kNameTexts, because one index selects from both arrays. The names are
    // static and keep their answers from one case to the next, although the classes are new.
    static constinit inline const velmor::_PyHookName kHookNames[kNames] = {
        velmor::_PyHookName("_HookA"), velmor::_PyHookName("_HookB"), velmor::_PyHookName("_HookC"),
        velmor::_PyHookName("_HookD"), velmor::_PyHookName("_HookE"), velmor::_PyHookName("_HookF"),
        velmor::_PyHookName("_HookG"), velmor::_PyHookName("_HookH")};
    nb::dict ns_;
    nb::list classes_;
};

TEST_F(PyKitHookAnswers, FollowAClassChangedBetweenAsks) {
    for (const bool bKept : kAskWays) {
        SCOPED_TRACE(bKept ? "kept" : "by text");
        const nb::handle cls = classes_[0];  // overrides nothing
        ns_["cls"] = cls;
        // The first ask gives the toolkit an answer that the following changes have to overturn.
        // Each change is undone before the next way of asking begins, so both ways start from the
        // same classes.
        EXPECT_TRUE(TakesBody(cls, 0, bKept));
        nb::exec("cls._HookA = lambda self: 0", ns_);
        EXPECT_FALSE(TakesBody(cls, 0, bKept));
        nb::exec("del cls._HookA", ns_);
        EXPECT_TRUE(TakesBody(cls, 0, bKept));
        // The attribute is taken from __dict__ so that the very object stored there can be put
        // back. The class asked about is untouched: only its base changes, and the answer for the
        // subclass has to follow.
        nb::exec("body = Hooked.__dict__['_HookA']\nHooked._HookA = lambda self: 0", ns_);  // a base changed
        EXPECT_FALSE(TakesBody(cls, 0, bKept));
        nb::exec("Hooked._HookA = body", ns_);
        EXPECT_TRUE(TakesBody(cls, 0, bKept));
    }
}

TEST_F(PyKitHookAnswers, NameTextInAReusedBufferIsReadAnew) {
    // Of the two names asked about here, the mask 37 of this class has the bit for _HookA set and
    // the one for _HookB clear.
    const nb::handle cls = classes_[1];  // overrides _HookA only
    char name[16] = "_HookB";
    EXPECT_TRUE(velmor::_PyClassTakesHookBody(cls, name));
    // The size includes the terminator, so the buffer holds a complete name after the copy. Its
    // address stays the same while the text changes, so an answer looked up by address alone would
    // be the one for _HookB.
    std::memcpy(name, "_HookA", sizeof("_HookA"));
    EXPECT_FALSE(velmor::_PyClassTakesHookBody(cls, name));
    std::memcpy(name, "_HookB", sizeof("_HookB"));
    EXPECT_TRUE(velmor::_PyClassTakesHookBody(cls, name));
}

TEST_F(PyKitHookAnswers, ThreadsShareTheAnswers) {
    for (const bool bKept : kAskWays) {
        SCOPED_TRACE(bKept ? "kept" : "by text");
        // One thread asks everything first, so a wrong answer here has nothing to do with sharing.
        // The four threads then repeat the same asks at once, 48000 in all.
        EXPECT_EQ(WrongAnswers(bKept), 0);
        std::atomic<int> wrong{0};
        velmor::test::RunOnAttachedThreads(4, [&](int) { wrong += WrongAnswers(bKept); });
        EXPECT_EQ(wrong.load(), 0);
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
