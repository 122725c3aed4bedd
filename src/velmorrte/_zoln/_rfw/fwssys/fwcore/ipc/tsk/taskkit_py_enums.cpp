// The Python classes of the task vocabulary: nine enumerations with their queries.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cstdint>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using R = _ETaskRightFlag;

template <class E>
_PyAttr Test(const char* name_, bool (*test_)(E)) {
    return {name_, _PyProperty([test_](E self) { return test_(self); })};
}

// The bits of a mask value, as the host's two's complement gives them.
std::uint64_t MaskBits(h mask_) {
    const unsigned long long bits = PyLong_AsUnsignedLongLongMask(mask_.ptr());
    if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        throw nb::python_error();
    return bits;
}

_PyAttr RightTest(const char* name_, bool (*test_)(std::uint64_t)) {
    return {name_, _PyProperty([test_](h self) { return test_(MaskBits(self)); })};
}

template <class E>
nb::object Member(E flag_) {
    return _PyChecked(_PyEnumFromValue(_PyEnumClass<E>::Get(), static_cast<long long>(flag_)));
}

// The bit test of the bit-mask operations, with their defaults.
bool IsRightSet(h trMask_, R flag_) {
    return _EBitMask::IsEnumBitFlagSet(trMask_, Member(flag_));
}

// A mask known valid is exactly of the rights class, so its bits answer for the host's
// flag arithmetic: the task start reads and extends masks without a Python-level call.
bool ValidMaskHas(h validMask_, R flag_) {
    return (MaskBits(validMask_) & static_cast<std::uint64_t>(flag_)) != 0;
}

// A valid mask with flag_ added; None after refusedCode_ for an invalid one.
nb::object AddToValidMask(h trMask_, R flag_, _EFwErrorCode refusedCode_) {
    if (!_PyIsValidTaskRightMask(trMask_)) {
        vlogapi::_LogOEC(true, refusedCode_);
        return nb::none();
    }
    return _PyChecked(_PyEnumFromValue(_PyEnumClass<R>::Get(),
                                       static_cast<long long>(MaskBits(trMask_) | static_cast<std::uint64_t>(flag_))));
}

nb::object AddAppTaskRightFlag(h trMask_, h trFlags_) {
    if (IsRightSet(trMask_, R::eCoreTask)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00314);
        return nb::none();
    }
    return _EBitMask::AddEnumBitFlag(trMask_, trFlags_);
}

}  // namespace

bool _PyIsValidTaskRightMask(h trMask_) {
    return _BaseKit::_IsInstance(trMask_, _PyEnumClass<R>::Get(), true) && IsValidTaskRightBits(MaskBits(trMask_));
}

bool _PyIsValidCoreTaskRightMask(h trMask_) {
    return _PyIsValidTaskRightMask(trMask_) && ValidMaskHas(trMask_, R::eCoreTask) && !ValidMaskHas(trMask_, R::eAppTask);
}

bool _PyIsValidAppTaskRightMask(h trMask_) {
    return _PyIsValidTaskRightMask(trMask_) && ValidMaskHas(trMask_, R::eAppTask) && !ValidMaskHas(trMask_, R::eCoreTask);
}

bool _PyHasXTaskTaskRight(h trMask_) {
    return HasXTaskTaskRight(MaskBits(trMask_));
}

nb::object _PyTaskRightMask(_ETaskRightFlag flag_) {
    return Member(flag_);
}

nb::object _PyAddXTaskTaskRight(h trMask_) {
    return AddToValidMask(trMask_, R::eXTaskTask, _EFwErrorCode::VFE_00315);
}

namespace {

_PyAttrs TaskRightAttrs() {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    return {RightTest("hasCoreTaskRight", &HasCoreTaskRight),
            RightTest("hasAppTaskRight", &HasAppTaskRight),
            RightTest("hasXTaskTaskRight", &HasXTaskTaskRight),
            RightTest("hasErrorObserverTaskRight", &HasErrorObserverTaskRight),
            RightTest("hasDieXcpTargetTaskRight", &HasDieXcpTargetTaskRight),
            RightTest("hasDieExceptionDelegateTargetTaskRight", &HasDieExceptionDelegateTargetTaskRight),
            RightTest("hasForeignErrorListnerTaskRight", &HasForeignErrorListnerTaskRight),
            _PyStaticAttr("_CoreTaskRightDefaultMask", [] { return Member(R::eCoreTask); }),
            _PyStaticAttr("_AppTaskRightDefaultMask", [] { return Member(R::eAppTask); }),
            _PyStaticAttr(
                "_AddCoreTaskRightFlag",
                [](h trMask, h trFlags) {
                    const nb::object mask = _EBitMask::AddEnumBitFlag(trMask, Member(R::eCoreTask));
                    return _EBitMask::AddEnumBitFlag(mask, trFlags);
                },
                any("trMask_"), any("trFlags_")),
            _PyStaticAttr("_AddAppTaskRightFlag", &AddAppTaskRightFlag, any("trMask_"), any("trFlags_")),
            _PyStaticAttr("_AddXTaskTaskRight", &_PyAddXTaskTaskRight, any("trMask_")),
            _PyStaticAttr(
                "_AddUnitTestTaskRight", [](h trMask) { return AddToValidMask(trMask, R::eUTTask, _EFwErrorCode::VFE_00316); },
                any("trMask_")),
            _PyStaticAttr("_IsValidTaskRightMask", &_PyIsValidTaskRightMask, any("trMask_")),
            _PyStaticAttr("_IsValidCoreTaskRightMask", &_PyIsValidCoreTaskRightMask, any("trMask_")),
            _PyStaticAttr("_IsValidAppTaskRightMask", &_PyIsValidAppTaskRightMask, any("trMask_")),
            _PyStaticAttr(
                "_ETaskRightFlag__IsTaskRightFlagSet",
                [](h trMask, h trFlags) { return _EBitMask::IsEnumBitFlagSet(trMask, trFlags); }, any("trMask_"),
                any("trFlags_"))};
}

_PyAttrs TaskResAttrs() {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    return {_PyStaticAttr(
                "_IsResourceFlagSet", [](h resMask, h resFlags) { return _EBitMask::IsEnumBitFlagSet(resMask, resFlags); },
                any("resMask_"), any("resFlags_")),
            _PyStaticAttr(
                "_AddResourceFlag", [](h resMask, h resFlags) { return _EBitMask::AddEnumBitFlag(resMask, resFlags); },
                any("resMask_"), any("resFlags_")),
            _PyStaticAttr(
                "_GetRessourcesMask",
                [](h enableTimer) {
                    const nb::object none = Member(_ETaskResFlag::eNone);
                    return _PyTruth(enableTimer) ? _EBitMask::AddEnumBitFlag(none, Member(_ETaskResFlag::eTimer)) : none;
                },
                nb::arg("enableTimer_").none() = false)};
}

template <class E>
nb::object BindHostIntFlag(nb::module_& m_, const char* name_, _PyAttrs attrs_) {
    return _BindPyEnum<E>(m_, {.name = name_,
                               .base = _HostEnumBase("IntFlag"),
                               .members = _EnumTable<E>::entries,
                               .attrs = std::move(attrs_),
                               .unique = true});
}

// One equality query per member of the feasibility answers.
_PyAttrs FeasibilityTests() {
    using F = _EProcessingFeasibilityID;
    struct _Query {
        const char* name;
        F member;
    };
    static constexpr _Query kQueries[] = {
        {"isFeasible", F::eFeasible},
        {"isUnfeasible", F::eUnfeasible},
        {"isAborting", F::eAborting},
        {"isInCeaseMode", F::eInCeaseMode},
        {"isLcCoreInoperable", F::eLcCoreInoperable},
        {"isLcDelegateUnavailable", F::eLcDelegateUnavailable},
        {"isOwnLcCompFailureSet", F::eOwnLcCompFailureSet}};
    _PyAttrs attrs;
    for (const _Query& query : kQueries)
        attrs.push_back({query.name, _PyProperty([member = query.member](F self) { return self == member; })});
    return attrs;
}

}  // namespace

void _BindTaskEnums(nb::module_& m_) {
    (void)_BindFwIntEnum<_ETaskType>(m_, "_ETaskType",
                                    {Test("isCCoreThread", &IsCCoreThread), Test("isCoreThread", &IsCoreThread),
                                     Test("isCoreTask", &IsCoreTask), Test<_ETaskType>("isFwHub", &IsFwHub),
                                     Test("isFwHubThread", &IsFwHubThread), Test("isFwHubTask", &IsFwHubTask),
                                     Test("isXTaskThread", &IsXTaskThread), Test("isMainXTaskThread", &IsMainXTaskThread),
                                     Test("isXTaskTask", &IsXTaskTask), Test("isMainXTaskTask", &IsMainXTaskTask)});
    (void)BindHostIntFlag<_ETaskResFlag>(m_, "_ETaskResFlag", TaskResAttrs());
    (void)BindHostIntFlag<_ETaskRightFlag>(m_, "_ETaskRightFlag", TaskRightAttrs());
    (void)_BindFwIntEnum<_ETaskXPhaseID>(m_, "_ETaskXPhaseID",
                                        {Test("_isNA", &IsNA), Test("_isFwHandling", &IsFwHandling),
                                         Test("_isRunnableExecution", &IsRunnableExecution),
                                         Test("_isXTaskExecution", &IsXTaskExecution)});
    (void)_BindFwIntEnum<_ETaskApiContextID>(m_, "_ETaskApiContextID",
                                            {Test("isDontCare", &IsDontCare), Test("isSetup", &IsSetup),
                                             Test("isRun", &IsRun), Test("isTeardown", &IsTeardown),
                                             Test("isProcessingQueue", &IsProcessingQueue)});
    (void)_BindFwIntEnum<_EProcessingFeasibilityID>(m_, "_EProcessingFeasibilityID", FeasibilityTests());
    (void)_BindFwIntEnum<_EFwApiBookmarkID>(m_, "_EFwApiBookmarkID",
                                           {Test("_isXTaskApiRequest", &IsXTaskApiRequest),
                                            Test("_isXTaskApiBeginAction", &IsXTaskApiBeginAction)});
}

void _BindServiceEnums(nb::module_& m_) {
    using S = _EFwsID;
    const auto is = [](const char* name_, S member_) {
        return _PyAttr{name_, _PyProperty([member_](S self) { return self == member_; })};
    };
    (void)_BindFwIntEnum<S>(m_, "_EFwsID",
                           {is("isSvcMain", S::eSvcMain), is("isSvcDisp", S::eSvcDisp), is("isFwsPMgr", S::eSvcProcDirector),
                            is("isSvcLogRD", S::eSvcLogRD), is("isFwsTmrMgr", S::eFwsTmrMgr)});
    (void)_BindFwIntEnum<_ERblType>(
        m_, "_ERblType",
        {Test("isXTaskRunnable", &IsXTaskRunnable), Test("isMainXTaskRunnable", &IsMainXTaskRunnable),
         Test("isFwRunnable", &IsFwRunnable), Test("isFwHubRunnable", &IsFwHubRunnable),
         Test("isFwDispatcherRunnable", &IsFwDispatcherRunnable), Test("isFwProcessMgrRunnable", &IsFwProcessMgrRunnable),
         Test("isFwLogRDRunnable", &IsFwLogRDRunnable), Test("isFwTickerMgrRunnable", &IsFwTickerMgrRunnable),
         {"toFwcID", _PyProperty([](_ERblType self) { return ToFwcID(self); })},
         {"toLcCompID", _PyProperty([](_ERblType self) { return ToLcCompID(self); })}});
}

}  // namespace velmor
