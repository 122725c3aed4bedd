#pragma once
// The steps that the task and the thread profile take alike: assembling the
// constructor's attribute set, the handler list in force, the validation walk, the
// argument setters, the task-name check, the freeze warning and the release of the
// arguments. A profile is built and validated on one thread; everything here needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_profile.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmor {

// The __init__ of a profile class: self_ carries a new P, constructed from args_.
template <class P, class Args>
void _InitProfileFace(nanobind::handle self_, const Args& args_) {
    auto profile = std::make_shared<P>();
    _AttachFwObject(self_, profile);
    profile->_Construct(self_, args_);
}

// A new instance of the profile class cls_, made as its __init__ makes one.
template <class P, class Args>
[[nodiscard]] nanobind::object _NewProfileFace(nanobind::handle cls_, const Args& args_) {
    nanobind::object inst = cls_.attr("__new__")(cls_);
    _InitProfileFace<P>(inst, args_);
    return inst;
}

// The value under key_ in an attribute set, None when absent.
[[nodiscard]] nanobind::object _ValueOf(const nanobind::dict& attrs_, const std::string& key_);
// The host's isinstance, without a report.
[[nodiscard]] bool _IsInstanceOf(nanobind::handle obj_, nanobind::handle class_);

// A key as the attribute dictionary holds it.
[[nodiscard]] nanobind::str _ProfileKey(const std::string& key_);

// The attribute set of a construction: each given value (not None, not null) under its
// key, in order, then each entry of tpAttrs_ whose value is not None. None, after the
// report, when tpAttrs_ is no dictionary (bad use) or names a key given already
// (clashCode_, and no further entry is looked at).
[[nodiscard]] std::optional<nanobind::dict> _AssembleProfileAttrs(
    std::initializer_list<std::pair<const std::string*, nanobind::handle>> given_, nanobind::handle tpAttrs_,
    _EFwErrorCode clashCode_);

// The handler list of self_'s class: the one registered, else the one make_ builds,
// registered now. Concurrent first constructions end with one list, none refused.
[[nodiscard]] nanobind::object _ProfileHandlersInForce(nanobind::handle self_, const std::function<nanobind::list()>& make_);

// A handler record of the base for key_, its handler the class's attribute handler_ and
// its optional keys (none: no list).
[[nodiscard]] nanobind::object _ProfileHandler(nanobind::handle cls_, const std::string& key_, const char* handler_,
                                               std::initializer_list<const std::string*> optKeys_ = {});

// The validation run of a derived profile. Refuses, changing nothing, a class without
// a handler list (noListCode_) and a profile validated already (againCode_); runs no
// handler for a set holding more than one of exclusiveKeys_ (FE_00418); then hands
// each attribute present to its handler, skipping the one of skippedKey_ when
// overridingKey_ is present too (that handler takes the value as an optional one).
struct _ProfileWalkRules {
    _EFwErrorCode noListCode;
    _EFwErrorCode againCode;
    const std::string& skippedKey;
    const std::string& overridingKey;
    std::initializer_list<const std::string*> exclusiveKeys = {};
};
void _WalkProfileHandlers(_AbsFwProfile& p_, nanobind::handle self_, nanobind::handle dictAttrs_,
                          const _ProfileWalkRules& rules_);

// SetArgs and SetKwargs: a valid, unfrozen profile takes a copy of a list (a
// dictionary) once. The codes of the refusals, in the order they are checked.
struct _ArgsSetterCodes {
    _EFwErrorCode frozen;
    _EFwErrorCode notValid;
    _EFwErrorCode alreadySet;
};
[[nodiscard]] bool _SetProfileArgs(_AbsFwProfile& p_, const std::string& key_, nanobind::handle value_,
                                   PyTypeObject* type_, const _ArgsSetterCodes& codes_);

// A given task name stripped of surrounding white space; none after the string
// check's report for one that is no string or blank.
[[nodiscard]] std::optional<nanobind::object> _CheckedTaskName(nanobind::handle taskName_);

// The outcome of a rights-mask check of a driver: the mask to store, or none.
// Without a mask: eAppTask, with eXTaskTask when bXTask_. With one: it must be valid
// (the check reports); when bXTask_ it must also be a core-task or app-task mask with
// eXTaskTask (else kindCode_).
[[nodiscard]] std::optional<nanobind::object> _CheckedRightsMask(nanobind::handle trMask_, bool bXTask_,
                                                                 _EFwErrorCode kindCode_);

// The last steps of a freeze, alike in both profiles: the warning (nameReplaced) when the
// profile holds a task name already; without a name the profile turns invalid (noName);
// else the id, the name and empty arguments where none are stored and the base freezes
// (baseRefused when it does not).
struct _NamedFreezeCodes {
    _EFwPhraseID nameReplaced;
    _EFwErrorCode noName;
    _EFwErrorCode baseRefused;
};
[[nodiscard]] bool _FinishNamedFreeze(_AbsFwProfile& p_, const _NamedFreezeCodes& codes_, nanobind::handle id_,
                                      nanobind::handle name_);

// Stores value_ under key_ in the profile's dictionary; nothing once it is gone.
void _StoreProfileAttr(_AbsFwProfile& p_, const std::string& key_, nanobind::handle value_);
// The stored value under key_, status respected unless bIgnoreStatus_; None if absent.
[[nodiscard]] nanobind::object _ProfileAttr(const _AbsFwProfile& p_, const std::string& key_, bool bIgnoreStatus_ = false);
// Takes the list or dictionary under key_ out of the profile (status ignored) and
// empties it in place.
void _ReleaseProfileContainer(_AbsFwProfile& p_, const std::string& key_);

// An attribute of an object a profile is handed (runnable, agent, configuration,
// connection); None when the object lacks it, so a stranger is refused, not raised on.
// name_ is a string literal: its interned name is kept by its address.
[[nodiscard]] nanobind::object _AttrOrNone(nanobind::handle obj_, const char* name_);
[[nodiscard]] bool _AttrTruth(nanobind::handle obj_, const char* name_);
// isinstance(obj_, iface_) for one of the runtime's interface classes, answered without
// the host's abstract-class machinery for an object whose class derives from it.
[[nodiscard]] bool _IsInterfaceInstance(nanobind::handle obj_, nanobind::handle iface_);
// The host's thread class, threading.Thread.
[[nodiscard]] nanobind::handle _HostThreadClass();
// A main setter's refusal of a profile configured already: a frozen one reports
// frozenCode_ and stays frozen; a valid one turns invalid (wasValidCode_); an invalid
// one reports wasInvalidCode_. None for a fresh profile (eNone), else false.
[[nodiscard]] std::optional<bool> _RefuseConfiguredProfile(_AbsFwProfile& p_, _EFwErrorCode frozenCode_,
                                                           _EFwErrorCode wasValidCode_, _EFwErrorCode wasInvalidCode_);

// Whether the value is given: neither a null handle nor None.
[[nodiscard]] inline bool _IsGiven(nanobind::handle value_) noexcept { return value_.is_valid() && !value_.is_none(); }

}  // namespace velmor
