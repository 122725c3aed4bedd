// The module logdirectordata: the working state of the log director. Instances carry
// the C++ data, which has locks of its own; counter is a live view of its counts.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace {

namespace nb = nanobind;
using h = nb::handle;
using namespace velmor;

constexpr const char* kDataName = "_LogDirectorData";

// The class behind the counter property, bound once by BindCounter() and used by CounterView().
_PyProcessRef counterClass;

// Serves both the data object and its counter view, since each carries the same C++ data. The
// returned pointer keeps that data alive for the length of the call. An object made through
// __new__ without __init__ carries none and raises a type error.
std::shared_ptr<_LogDirectorData> DataOf(h self_) {
    std::shared_ptr<_LogDirectorData> data = _LogDirectorDataOf(self_);
    if (!data)
        throw nb::type_error("_LogDirectorData: the object was never initialised");
    return data;
}

// A start-up configuration that is none counts as one whose levels no logging
// configuration matches.
_LogStartupLevels StartupLevelsOf(h startupCfg_) {
    const std::shared_ptr<_FwStartupSetup> setup = _FwStartupSetupOf(startupCfg_);
    if (!setup)
        return {.fwLogLevel = std::nullopt, .userLogLevel = std::nullopt, .bReleaseMode = false};
    return _LogDirectorStartupOf(*setup).levels;
}

// Builds a new Python _LogConfig on every read, from a copy of the captured values. Once the data
// is cleaned up there are no values and the result is None.
nb::object LogConfFace(const std::optional<_LogConfig::_Values>& cfg_) {
    if (!cfg_)
        return nb::none();
    const nb::object cls = nb::module_::import_(kLogConstsModule).attr("_LogConfig");
    return cls(nb::arg("bRelMode_") = cfg_->bRM, nb::arg("eLogLevel_") = cfg_->eLL,
               nb::arg("eUserLogLevel_") = cfg_->eULL, nb::arg("bVSEMode_") = cfg_->bVSEM);
}

void SetFirstFatalLog(h self_, h val_) {
    if (val_.is_none()) {
        DataOf(self_)->SetFirstFatalLog(nullptr);
        return;
    }
    // The cast gives null for an entry of another kind as well as for a null entry, so a single
    // test refuses both.
    auto fatal = std::dynamic_pointer_cast<_FatalLog>(_LogItemOfPy(val_));
    if (!fatal)
        throw nb::type_error("firstFatalLog: a fatal entry or None is required");
    DataOf(self_)->SetFirstFatalLog(std::move(fatal));
}

void SetPendingTaskID(h self_, h pendingTaskID_) {
    long long id = 0;
    // The false turns implicit conversion off, so 3.0 is refused although it equals an integer. An
    // integer beyond 64 bits fails the cast too and raises the same error.
    if (!pendingTaskID_.is_none() && !nb::try_cast(pendingTaskID_, id, false))
        throw nb::type_error("pendingTaskID_: a task id (an integer within 64 bits) or None is required");
    DataOf(self_)->SetPendingTaskID(pendingTaskID_.is_none() ? std::nullopt : std::optional(id));
}

// A log exception prints the fatal entry it carries; an entry its print form; anything
// else its text.
void Print(h self_, h buf_, h color_) {
    const std::shared_ptr<_LogDirectorData> data = DataOf(self_);
    nb::object buf = nb::borrow(buf_);
    // The carried entry replaces the exception and then takes the ordinary path below.
    if (_IsLogXcp(buf))
        buf = buf.attr("_enclosedFatalEntry");
    if (const std::shared_ptr<_LogItem> entry = _LogItemOfPy(buf)) {
        // An entry goes out through its packet; color_ applies to plain text only and is ignored
        // here.
        data->LMPrint(entry);
        return;
    }
    // None and strings pass unchanged, other objects go through Python's str(), so 42 prints as
    // "42". None must not be converted, or it would print as the word "None".
    const _LogValue text = buf.is_none() || nb::isinstance<nb::str>(buf) ? _LogValueOf(buf) : _LogValueOf(nb::str(buf));
    data->LMPrint(text, _MemberOf<_EColorCode>(color_));
}

// Makes a read-only property from a function on the C++ data, which stays alive until f has
// returned.
template <class F>
_PyAttr DataProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](h self) { return f(*DataOf(self)); })};
}

// ---- The counts as a mapping: a key never counted reads 0.

void BindCounter(nb::module_& m_) {
    const auto keyArg = nb::arg("key_").none();
    // Shared by __getitem__ and get, so an absent key reads 0 in both instead of raising a
    // KeyError, and get takes no fallback argument. Key 76 is the last that can have a count; 77,
    // -1 or a string reads 0.
    const auto count = [](h self, h key) {
        const std::optional<long long> k = nb::isinstance<nb::int_>(key) ? std::optional(nb::cast<long long>(key)) : std::nullopt;
        return k && *k >= 0 && *k < _LogDirectorData::kCounterKeys ? DataOf(self)->Count(static_cast<int>(*k)) : 0LL;
    };
    // Returns a new list on each call. The methods built on it therefore work on a snapshot, and a
    // log request that counts a new key during a Python loop does not disturb the iteration.
    const auto keys = [](h self) {
        nb::list out;
        for (const int key : DataOf(self)->CounterKeys())
            out.append(key);
        return out;
    };
    (void)counterClass.BindOnce(_MakePyClass(
        m_, {.name = "_LogCounter",
             .bases = nb::tuple(),
             .attrs = {{"__getitem__", _PyMethod("__getitem__", count, keyArg)},
                       {"get", _PyMethod("get", count, keyArg)},
                       {"keys", _PyMethod("keys", keys)},
                       {"__iter__", _PyMethod("__iter__", [keys](h self) { return nb::iter(keys(self)); })},
                       {"__len__", _PyMethod("__len__", [](h self) { return DataOf(self)->CounterKeys().size(); })},
                       {"__contains__", _PyMethod("__contains__",
                                                  [keys](h self, h key) -> bool {
                                                      // PySequence_Contains answers 1, 0, or -1 when a
                                                      // comparison raised, so the status is checked before
                                                      // it is compared with 1. A key that is present with
                                                      // a count of 0 is contained.
                                                      return _PyCheckedStatus(PySequence_Contains(keys(self).ptr(), key.ptr())) == 1;
                                                  },
                                                  keyArg)},
                       {"items", _PyMethod("items", [count, keys](h self) {
                            nb::list out;
                            // The keys are a snapshot but each count is read live, so a history
                            // clear in between can pair a listed key with 0.
                            for (nb::handle key : keys(self))
                                out.append(nb::make_tuple(key, count(self, key)));
                            return out;
                        })}},
             .qualname = "_LogDirectorData._LogCounter"}));
}

// None once the data is released (cleaned up, or refused at construction), as every
// property that reads a field.
nb::object CounterView(h self_) {
    std::shared_ptr<_LogDirectorData> data = DataOf(self_);
    if (!data->isValid())
        return nb::none();
    // The view is made through __new__ and gets the same data attached that the data object
    // carries. It shares ownership, so it stays usable after that object is gone; once the data is
    // cleaned up, a view still held shows no keys and reads 0.
    const nb::handle cls = counterClass.Get();
    nb::object view = cls.attr("__new__")(cls);
    _AttachCpp<_LogDirectorData>(view, std::move(data));
    return view;
}

}  // namespace

VELMOR_MODULE(logdirectordata, m) {
    // A switch with a default that also accepts None; the bound methods pass it through
    // _PyTruth().
    const auto flag = [](const char* name_, bool default_) { return nb::arg(name_).none() = default_; };
    // The counter class has to exist before the counter property of any data object is read.
    BindCounter(m);
    (void)_MakePyClass(
        m, {.name = kDataName,
            .bases = nb::make_tuple(_AbsSlotsObjectClass()),
            .attrs = {{"__init__", _PyMethod(
                                       "__init__",
                                       [](h self, h startupCfg) {
                                           (void)_AbsSlotsObjectClass().attr("__init__")(self);
                                           // The constructor may throw while it reports a
                                           // mismatched configuration; self then has no data
                                           // attached, and later calls on it raise from DataOf().
                                           auto data = std::make_shared<_LogDirectorData>(StartupLevelsOf(startupCfg));
                                           // Attached before the validity test, because the
                                           // clean-up hook finds the data through DataOf(self).
                                           _AttachCpp<_LogDirectorData>(self, data);
                                           // A refused configuration does not raise by itself: the
                                           // Python object is cleaned up as well and stays behind
                                           // as an invalid one. The data's own CleanUp() runs
                                           // once, so reaching it again through the hook does
                                           // nothing.
                                           if (!data->isValid())
                                               (void)self.attr("CleanUp")();  // the data released itself already
                                       },
                                       nb::arg("startupCfg_").none(), _PyLockSelf)},
                      DataProperty("isValid", [](const _LogDirectorData& d) { return d.isValid(); }),
                      DataProperty("isCompactOutputFormatEnabled",
                                   [](const _LogDirectorData&) { return _LogDirectorData::isCompactOutputFormatEnabled(); }),
                      {"counter", _PyProperty(&CounterView)},
                      {"subSeqXcp", _PySettableProperty([](h self) { return _PyObjectOf(DataOf(self)->subSeqXcp()); },
                                                        [](h self, h val) { DataOf(self)->SetSubSeqXcp(_LogValueOf(val)); })},
                      {"firstFatalLog",
                       _PySettableProperty([](h self) { return _PyOfLogItem(DataOf(self)->firstFatalLog()); }, &SetFirstFatalLog)},
                      DataProperty("logConf", [](const _LogDirectorData& d) { return LogConfFace(d.logConf()); }),
                      DataProperty("maxLogTime", [](const _LogDirectorData& d) -> nb::object {
                          // The C++ getter still returns the last maximum after a clean-up, so
                          // validity is tested here to give None for released data.
                          return d.isValid() ? nb::object(nb::int_(d.maxLogTime())) : nb::none();
                      }),
                      DataProperty("pendingTaskID", [](const _LogDirectorData& d) { return d.pendingTaskID(); }),
                      {"SetPendingTaskID", _PyMethod("SetPendingTaskID", &SetPendingTaskID, nb::arg("pendingTaskID_").none())},
                      {"UnlockApi", _PyMethod(
                                        "UnlockApi", [](h self, h full) { DataOf(self)->UnlockApi(_PyTruth(full)); },
                                        flag("bFullUnlock_", false))},
                      {"LockApi", _PyMethod(
                                      "LockApi",
                                      [](h self, h lock, h full) { DataOf(self)->LockApi(_PyTruth(lock), _PyTruth(full)); },
                                      flag("bLock_", true), flag("bFullUnlock_", false))},
                      {"AddLogItem", _PyMethod(
                                         "AddLogItem",
                                         [](h self, h le, h addOnly) { DataOf(self)->AddLogItem(_LogItemOfPy(le), _PyTruth(addOnly)); },
                                         nb::arg("le_").none(), flag("doAddOnly_", false))},
                      {"LMPrint", _PyMethod("LMPrint", &Print, nb::arg("buf_").none(), nb::arg("color_").none() = nb::none())},
                      {"UpdateMaxLogTime", _PyMethod(
                                               "UpdateMaxLogTime",
                                               [](h self, h errorJournal, h restart) {
                                                   // Python gets the new maximum in milliseconds when
                                                   // it rose, else None, so a caller can report just
                                                   // the records.
                                                   return DataOf(self)->UpdateMaxLogTime(_PyTruth(errorJournal), _PyTruth(restart));
                                               },
                                               flag("bErrorJournalTime_", false), flag("bRestart_", false))},
                      _PyHookAttr("_ToString", [](h) { return nb::none(); }),
                      _PyHookAttr("_CleanUp", [](h self) { DataOf(self)->CleanUp(); }),
                      {"_ClearLogHistory", _PyMethod("_ClearLogHistory", [](h self) { DataOf(self)->_ClearLogHistory(); })}},
            .slots = nb::none()});
}
