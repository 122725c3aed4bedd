// The Python classes of the callback identifiers: application-task callbacks and tags,
// self-check results, run progress, execution steps, runnable hooks and tags.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <iterator>
#include <string>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

std::int64_t TaskkitXidsBitsOf(h value_) {
    const long long bits = _PyLongAsLongLong(value_);
    return bits;
}

template <class E>
nb::object Member(long long value_) {
    return _PyChecked(_PyEnumFromValue(_PyEnumClass<E>::Get(), value_));
}

// The statics every tag class shares: the empty mask, adding a tag, testing one.
template <class Tag>
_PyAttrs MaskStatics() {
    return {_PyStaticAttr("DefaultApiMask", [] { return Member<Tag>(0); }),
            _PyStaticAttr(
                "AddApiFuncTag", [](h mask, h tag) { return _EBitMask::AddEnumBitFlag(mask, tag); }, _PyAnyArg("eApiMask_"),
                _PyAnyArg("apiFTag_")),
            _PyStaticAttr(
                "IsEnabledApiFunction", [](h mask, h tag) { return _EBitMask::IsEnumBitFlagSet(mask, tag); },
                _PyAnyArg("eApiMask_"), _PyAnyArg("apiFTag_"))};
}

// IsEnabled<Name>: whether the mask holds the tag <prefix><Name>.
template <class Tag>
_PyAttr IsEnabled(const char* name_, Tag tag_) {
    return _PyStaticAttr(
        name_, [tag_](h mask) { return _EBitMask::IsEnumBitFlagSet(mask, Member<Tag>(static_cast<long long>(tag_))); },
        _PyAnyArg("eApiMask_"));
}

// The function name of a tag: that of the callback id at its lowest set bit. A tag
// without bits has none; the host's value error of the lookup reaches the caller.
template <class Id>
nb::object FunctionNameOfTag(h self_) {
    const nb::object id = nb::handle(_PyEnumClass<Id>::Get())(RightMostBitPosition(TaskkitXidsBitsOf(self_)));
    return id.attr("functionName");
}

_PyAttrs UTaskTagAttrs() {
    using T = _EUTaskApiFuncTag;
    _PyAttrs attrs = {
        {"isXTaskExecutionAPI", _PyProperty([](h self) { return TaskkitXidsBitsOf(self) != 0; })},
        {"functionName", _PyProperty(&FunctionNameOfTag<_EUTaskApiID>)},
        {"MapToTaskExecutionPhaseID", _PyMethod("MapToTaskExecutionPhaseID", [](h self) {
             return MapTagToPhase(kUTaskTagPhases, TaskkitXidsBitsOf(self), true);
         })},
        IsEnabled("IsEnabledRunXTask", T::eXFTRunXTask),
        IsEnabled("IsEnabledSetUpXTask", T::eXFTSetUpXTask),
        IsEnabled("IsEnabledTearDownXTask", T::eXFTTearDownXTask)};
    for (_PyAttr& attr : MaskStatics<T>())
        attrs.push_back(std::move(attr));
    return attrs;
}

_PyAttrs RblTagAttrs() {
    using T = _ERblApiFuncTag;
    _PyAttrs attrs = {
        {"isRunnableExecutionAPI", _PyProperty([](h self) { return IsRunnableExecutionAPI(TaskkitXidsBitsOf(self)); })},
        {"functionName", _PyProperty(&FunctionNameOfTag<_ERblApiID>)},
        {"MapToTaskExecutionPhaseID", _PyMethod(
                                          "MapToTaskExecutionPhaseID",
                                          [](h self, h bUTask) {
                                              return MapTagToPhase(kRblTagPhases, TaskkitXidsBitsOf(self), _PyTruth(bUTask));
                                          },
                                          nb::arg("bUTask_").none() = false)},
        IsEnabled("IsEnabledRunExecutable", T::eRFTRunExecutable),
        IsEnabled("IsEnabledSetUpExecutable", T::eRFTSetUpExecutable),
        IsEnabled("IsEnabledTearDownExecutable", T::eRFTTearDownExecutable),
        IsEnabled("IsEnabledOnTimeoutExpired", T::eRFTOnTimeoutExpired),
        IsEnabled("IsEnabledProcessExternalMsg", T::eRFTProcessExternalMsg),
        IsEnabled("IsEnabledProcessInternalMsg", T::eRFTProcessInternalMsg),
        IsEnabled("IsEnabledProcessExternalQueue", T::eRFTProcessExternalQueue),
        IsEnabled("IsEnabledProcessInternalQueue", T::eRFTProcessInternalQueue),
        IsEnabled("IsEnabledOnRunProgressNotification", T::eRFTOnRunProgressNotification),
        IsEnabled("IsEnabledProcFwcErrorHandlerCallback", T::eRFTProcFwcErrorHandlerCallback),
        IsEnabled("IsEnabledPrepareCeasing", T::eRFTPrepareCeasing),
        IsEnabled("IsEnabledRunCeaseIteration", T::eRFTRunCeaseIteration)};
    for (_PyAttr& attr : MaskStatics<T>())
        attrs.push_back(std::move(attr));
    return attrs;
}

template <class E>
nb::object BindEnum(nb::module_& m_, const char* name_, h base_, _PyAttrs attrs_ = {}) {
    return _BindPyEnum<E>(m_, {.name = name_,
                               .base = base_,
                               .members = _EnumTable<E>::entries,
                               .attrs = std::move(attrs_),
                               .unique = true});
}

}  // namespace

void _BindTaskCallbackEnums(nb::module_& m_) {
    using S = _ETaskSelfCheckResultID;
    using P = _ERunProgressID;
    (void)BindEnum<_EUTaskApiID>(m_, "_EUTaskApiID", _FwIntEnumClass(),
                                 {{"functionName", _PyProperty([](_EUTaskApiID self) { return _UTaskApiFunctionName(self); })}});
    (void)BindEnum<_EUTaskApiFuncTag>(m_, "_EUTaskApiFuncTag", _FwIntFlagClass(), UTaskTagAttrs());
    (void)BindEnum<S>(m_, "_ETaskSelfCheckResultID", _FwIntEnumClass(),
                      {{"_isScrNOK", _PyProperty([](S self) { return IsScrNOK(self); })},
                       {"_isScrStop", _PyProperty([](S self) { return self == S::eScrStop; })},
                       {"_isScrAbort", _PyProperty([](S self) { return self == S::eScrAbort; })}});
    (void)BindEnum<P>(m_, "_ERunProgressID", _FwIntEnumClass(),
                      {{"isReadyToRun", _PyProperty([](P self) { return self == P::eReadyToRun; })},
                       {"isExecuteSetupDone", _PyProperty([](P self) { return self == P::eExecuteSetupDone; })},
                       {"isPostRunPhase", _PyProperty([](P self) { return IsPostRunPhase(self); })}});
    (void)BindEnum<_ERblExecStepID>(m_, "_ERblExecStepID", _FwIntEnumClass());
    (void)BindEnum<_ERblApiID>(
        m_, "_ERblApiID", _FwEnumClass(),
        {{"functionName",
          _PyProperty([](h self) { return "_" + nb::cast<std::string>(self.attr("compactName")); })}});
    (void)BindEnum<_ERblApiFuncTag>(m_, "_ERblApiFuncTag", _FwIntFlagClass(), RblTagAttrs());
}

namespace {

_EFwPhraseID XidsPhaseText(_EUTaskApiID id_) {
    return static_cast<_EFwPhraseID>(static_cast<int>(_EFwPhraseID::eEUTaskApiID_RunXTask) + static_cast<int>(id_));
}

// The phase methods' names as interned host strings, each made once: the message hook is
// looked up for every message, and deciphering its name each time cost more than the
// look-up. Used only while the text database has the name, so a missing database still
// answers as it does without them.
std::array<_PyProcessRef, std::size(_EnumTable<_EUTaskApiID>::entries)> xidsPhaseNames;

}  // namespace

std::string _UTaskApiFunctionName(_EUTaskApiID id_) { return _FwTDbCore::GetText(XidsPhaseText(id_)); }

nb::str _UTaskApiFunctionNamePy(_EUTaskApiID id_) {
    const auto slot = static_cast<std::size_t>(id_);
    const bool cacheable = slot < xidsPhaseNames.size() && _TextEngine::Process().IsTextAvailable(XidsPhaseText(id_));
    if (cacheable)
        if (const h name = xidsPhaseNames[slot].Get(); name.is_valid())
            return nb::borrow<nb::str>(name);
    const std::string name = _UTaskApiFunctionName(id_);
    if (cacheable && !name.empty())
        return nb::borrow<nb::str>(xidsPhaseNames[slot].BindOnce(_PyChecked(PyUnicode_InternFromString(name.c_str()))));
    return nb::str(name.c_str());
}

nb::object _XTaskPhaseOf(nb::handle xtInst_, _EUTaskApiID id_) { return xtInst_.attr(_UTaskApiFunctionNamePy(id_)); }

}  // namespace velmor
