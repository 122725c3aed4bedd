// The API guides of runnables and application tasks: the scan that finds each hook once
// by name, the slots that keep what it found, the masks, the last command and the string
// form. Both guides are one algorithm over a table of hooks.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_guides.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"

#include <cassert>
#include <cstring>
#include <deque>
#include <format>
#include <span>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// One slot of a guide: the property over it, its field and the tag that fills it (0: none).
struct _GuideSlot {
    const char* property;
    const char* field;
    std::int64_t tag;
};

// What tells the two guides apart.
struct _GuideKind {
    const char* className;
    std::span<const _GuideSlot> slots;        // tagged slots in ascending tag order
    std::span<const char* const> clearOrder;  // every field, in the order clean-up drops them
    PyObject* (*tagClass)() noexcept;
};

constexpr _GuideSlot kRblSlots[] = {
    {"runExecutable", "__phxr", 0x1},
    {"setUpRunnable", "__phxs", 0x2},
    {"tearDownRunnable", "__phxt", 0x4},
    {"procInternalMsg", "__phxim", 0x8},
    {"procExternalMsg", "__phxxm", 0x10},
    {"procInternalQueue", "__phxiq", 0x20},
    {"procExternalQueue", "__phxxq", 0x40},
    {"onTimeoutExpired", "__nt", 0x80},
    {"onRunProgressNotification", "__nrp", 0x100},
    {"prepareCeasing", "__cp", 0x200},
    {"runCeaseIteration", "__cri", 0x400},
    {"procFwcErrorHandlerCallback", "__nccb", 0x800},
    {"getRunLoopCycleTimeout", "__gt", 0},
    {"procFwcTENotification", "__ncte", 0},
};
constexpr const char* kRblClearOrder[] = {"__r",   "__m",    "__gt",   "__cp",   "__nt",   "__xm",
                                          "__cri", "__nrp",  "__xcr",  "__ncte", "__nccb", "__phxr",
                                          "__phxs", "__phxt", "__phxxm", "__phxim", "__phxxq", "__phxiq"};

// The query of each runnable hook: the tag of the slot table's row of the same position.
constexpr const char* kRblQueries[] = {
    "_isProvidingRunExecutable",       "_isProvidingSetUpRunnable",          "_isProvidingTearDownRunnable",
    "_isProvidingProcessInternalMsg",  "_isProvidingProcessExternalMsg",     "_isProvidingProcessInternalQueue",
    "_isProvidingProcessExternalQueue", "_isProvidingOnTimeoutExpired",      "_isProvidingOnRunProgressNotification",
    "_isProvidingPrepareCeasing",      "_isProvidingRunCeaseIteration",      "_isProvidingProcFwcErrorHandlerCallback"};

constexpr _GuideSlot kUTaskSlots[] = {
    {"runXTask", "__phxr", 0x1},
    {"setUpXTask", "__phxs", 0x2},
    {"tearDownXTask", "__phxt", 0x4},
};
constexpr const char* kUTaskClearOrder[] = {"__m", "__ht", "__xm", "__xcr", "__phxr", "__phxs", "__phxt"};

const _GuideKind kRblKind{"_ARblApiGuide", kRblSlots, kRblClearOrder, &_PyEnumClass<_ERblApiFuncTag>::Get};
const _GuideKind kUTaskKind{"_UTaskApiGuide", kUTaskSlots, kUTaskClearOrder, &_PyEnumClass<_EUTaskApiFuncTag>::Get};

_PyProcessRef rblGuideClass;

// The C++ side of an application task's guide: only the clean-up state.
class _UTaskApiGuideObj : public _AbsSlotsObject {
public:
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return {}; }
};

// The private field's attribute name, as the host mangles it in the class body.
std::string FieldName(const _GuideKind& kind_, const char* field_) {
    return std::string("_") + (kind_.className + std::strspn(kind_.className, "_")) + field_;
}

// A kind's fields under their attribute names, made once: a guide is made at each task's
// start and emptied at its end, and a name made per access costs more than the access.
class _GuideFields {
public:
    explicit _GuideFields(const _GuideKind& kind_) {
        for (const char* field : kind_.clearOrder) {
            fields_.push_back(field);
            names_.push_back(FieldName(kind_, field));
            slots_.emplace_back(names_.back().c_str());  // a deque keeps both in place
        }
    }

    // Null for a field missing from the clean-up order, which holds every field.
    [[nodiscard]] const _PySlotName* Of(const char* field_) const {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (std::strcmp(fields_[i], field_) == 0)
                return &slots_[i];
        assert(false && "a guide field missing from its kind's clean-up order");
        return nullptr;
    }

private:
    std::vector<const char*> fields_;
    std::deque<std::string> names_;
    std::deque<_PySlotName> slots_;
};

const _GuideFields& FieldsOf(const _GuideKind& kind_) {
    static const _GuideFields rbl(kRblKind);
    static const _GuideFields utask(kUTaskKind);
    return &kind_ == &kRblKind ? rbl : utask;
}

nb::object GetField(h self_, const _GuideKind& kind_, const char* field_) {
    if (const _PySlotName* slot = FieldsOf(kind_).Of(field_))
        return slot->GetOrNone(self_);
    nb::object value = _OptionalAttr(self_, FieldName(kind_, field_).c_str());
    return value.is_valid() ? value : nb::none();
}

void SetField(h self_, const _GuideKind& kind_, const char* field_, h value_) {
    if (const _PySlotName* slot = FieldsOf(kind_).Of(field_))
        return slot->Set(self_, value_);
    nb::setattr(self_, FieldName(kind_, field_).c_str(), value_);
}

void ClearFields(h self_, const _GuideKind& kind_) {
    for (const char* field : kind_.clearOrder)
        SetField(self_, kind_, field, nb::none());
}

// The fields through the face, when the object has one (clean-up called from C++).
void ClearFieldsOfFace(const _AbsSlotsObject& obj_, const _GuideKind& kind_) {
    if (PyObject* face = obj_._PyFaceLink().AcquireRef())
        ClearFields(nb::steal(face), kind_);
}

std::int64_t BitsOf(h value_) {
    const long long bits = _PyLongAsLongLong(value_);
    return bits;
}

std::optional<std::int64_t> MaskBits(h self_, const _GuideKind& kind_, const char* field_) {
    nb::object mask = GetField(self_, kind_, field_);
    return mask.is_none() ? std::nullopt : std::optional<std::int64_t>(BitsOf(mask));
}

nb::object TagMember(const _GuideKind& kind_, std::int64_t bits_) {
    return _PyChecked(_PyEnumFromValue(kind_.tagClass(), bits_));
}

// The attribute name_ of obj_ as the host's lookup finds it; None when missing.
nb::object LookUp(h obj_, h name_) {
    nb::object value = _OptionalAttr(obj_, nb::cast<std::string>(name_).c_str());
    return value.is_valid() ? value : nb::none();
}

// A method of the runnable's class whose body is C++, bound to this very runnable.
bool IsOwnCppHook(h rbl_, h value_) {
    if (!_FwObjectOf<_AbsSlotsObject>(rbl_))
        return false;
    nb::object self = _OptionalAttr(value_, "__self__");
    nb::object func = _OptionalAttr(value_, "__func__");
    return self.is_valid() && func.is_valid() && self.is(rbl_) && _PyIsHookBody(func);
}

// Scans obj_ (read anew for each tag through objOf_) for the tagged slots outside the
// exclusion bits: fills the slots found and answers their tags; cppHooks_ gets the tags
// whose value is the object's own C++ hook.
template <class ObjOf>
std::int64_t Scan(h self_, const _GuideKind& kind_, ObjOf&& objOf_, std::int64_t excluded_, std::int64_t* cppHooks_) {
    std::int64_t found = 0;
    for (const _GuideSlot& slot : kind_.slots) {
        if (slot.tag == 0 || (excluded_ & slot.tag) != 0)
            continue;
        const nb::object obj = objOf_();
        nb::object value = LookUp(obj, TagMember(kind_, slot.tag).attr("functionName"));
        if (value.is_none())
            continue;
        found |= slot.tag;
        SetField(self_, kind_, slot.field, value);
        if (cppHooks_ != nullptr && IsOwnCppHook(obj, value))
            *cppHooks_ |= slot.tag;
    }
    return found;
}

// The exclusion bits of a mask of the guide's tag class; none (after code_) for another value.
std::optional<std::int64_t> ExclusionOf(h xm_, const _GuideKind& kind_, _EFwErrorCode code_) {
    if (xm_.is_none())
        return 0;
    if (PyObject_IsInstance(xm_.ptr(), kind_.tagClass()) != 1) {
        _PyThrowIfErrorSet();
        vlogapi::_LogOEC(true, code_);
        return std::nullopt;
    }
    return BitsOf(xm_);
}

nb::object Text(_EFwPhraseID id_) {
    return nb::str(_FwTDbCore::GetText(id_).c_str());
}

// The listing of a mask under a caption: its head, then a tab and the function name of
// each tag it holds, one per line.
nb::object Listing(const _GuideKind& kind_, h mask_, _EFwPhraseID caption_) {
    const std::int64_t bits = BitsOf(mask_);
    nb::object head = Text(_EFwPhraseID::eMisc_Shared_FmtStr_005).attr("format")(Text(caption_), std::format("{:#x}", bits));
    std::string lines;
    for (const _GuideSlot& slot : kind_.slots) {
        if (slot.tag == 0 || (bits & slot.tag) == 0)
            continue;
        if (!lines.empty())
            lines += '\n';
        lines += '\t' + nb::cast<std::string>(TagMember(kind_, slot.tag).attr("functionName"));
    }
    if (lines.empty())
        return head;
    return nb::str("{}\n{}").format(head, lines);
}

nb::object GuideToString(h self_, const _GuideKind& kind_, bool bCompact_) {
    const nb::object mask = GetField(self_, kind_, "__m");
    if (mask.is_none())
        return nb::none();
    nb::object text = Text(_EFwPhraseID::eMisc_Shared_FmtStr_004)
                          .attr("format")(self_.type().attr("__name__"), Text(_EFwPhraseID::eMisc_Shared_ApiGuide_ApiMask),
                                          Listing(kind_, mask, _EFwPhraseID::eMisc_Shared_ApiGuide_ApiMask));
    const nb::object excluded = GetField(self_, kind_, "__xm");
    if (bCompact_ || excluded.is_none())
        return text;
    return nb::str("{}{}{}").format(text, Text(_EFwPhraseID::eMisc_Shared_NewlineTab),
                                    Listing(kind_, excluded, _EFwPhraseID::eMisc_Shared_ApiGuide_ExcludedApiMask));
}

nb::object SetGetReturnedExecCmd(h self_, const _GuideKind& kind_, h xcmd_, h bApplyConvertBefore_) {
    nb::object value = _PyTruth(bApplyConvertBefore_) ? nb::cast(ExecCmdConvertFrom(xcmd_)) : nb::borrow(xcmd_);
    SetField(self_, kind_, "__xcr", value);
    return value;
}

void RunCleanUp(h self_) {
    (void)_PyCallNamed(self_, "CleanUp");
}

void InitRblGuide(h self_, h rbl_, h rblXM_) {
    ClearFields(self_, kRblKind);
    SetField(self_, kRblKind, "__r", rbl_);
    auto guide = std::make_shared<_ARblApiGuide>();
    _AttachFwObject(self_, guide);
    const std::optional<std::int64_t> excluded = ExclusionOf(rblXM_, kRblKind, _EFwErrorCode::VFE_00148);
    if (!excluded) {
        RunCleanUp(self_);
        return;
    }
    if (!rblXM_.is_none() && _EBitMask::GetIntegerBitFlagsList(rblXM_).is_none()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00149);
        RunCleanUp(self_);
        return;
    }
    SetField(self_, kRblKind, "__m", TagMember(kRblKind, 0));
    SetField(self_, kRblKind, "__xm", rblXM_);
    std::int64_t cppHooks = 0;
    const std::int64_t found = Scan(self_, kRblKind, [&] { return nb::borrow(rbl_); }, *excluded, &cppHooks);
    SetField(self_, kRblKind, "__m", TagMember(kRblKind, found));
    guide->_SetScan(found, rblXM_.is_none() ? std::nullopt : std::optional<std::int64_t>(*excluded), cppHooks);
}

// The application's task object: fwthrd_._utConn._utAgent._xtInst, None where the chain breaks.
nb::object AgentOf(h fwthrd_) {
    const nb::object conn = LookUp(fwthrd_, nb::str("_utConn"));
    return LookUp(conn, nb::str("_utAgent"));
}

void InitUTaskGuide(h self_, h fwthrd_, h xtXM_) {
    ClearFields(self_, kUTaskKind);
    _AttachFwObject(self_, std::make_shared<_UTaskApiGuideObj>());
    if (fwthrd_.is_none()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00245);
        RunCleanUp(self_);
        return;
    }
    const std::optional<std::int64_t> excluded = ExclusionOf(xtXM_, kUTaskKind, _EFwErrorCode::VFE_00247);
    if (!excluded) {
        RunCleanUp(self_);
        return;
    }
    SetField(self_, kUTaskKind, "__m", TagMember(kUTaskKind, 0));
    SetField(self_, kUTaskKind, "__ht", fwthrd_);
    SetField(self_, kUTaskKind, "__xm", xtXM_);
    const nb::object agent = AgentOf(fwthrd_);
    const std::int64_t found = Scan(self_, kUTaskKind, [&] { return LookUp(agent, nb::str("_xtInst")); }, *excluded, nullptr);
    if (GetField(self_, kUTaskKind, "__phxr").is_none()) {  // no run phase: not a task the guide can drive
        SetField(self_, kUTaskKind, "__ht", nb::none());
        SetField(self_, kUTaskKind, "__xm", nb::none());
        SetField(self_, kUTaskKind, "__m", nb::none());
        RunCleanUp(self_);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00249);
        return;
    }
    SetField(self_, kUTaskKind, "__m", TagMember(kUTaskKind, found));
}

// ---- The attributes both guide classes share.

_PyAttrs CommonAttrs(const _GuideKind& kind_) {
    const _GuideKind* kind = &kind_;
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"apiMask", _PyProperty([kind](h self) { return GetField(self, *kind, "__m"); })},
        {"exclApiMask", _PyProperty([kind](h self) { return GetField(self, *kind, "__xm"); })},
        {"_xcmdReturn", _PyProperty([kind](h self) { return GetField(self, *kind, "__xcr"); })},
        {"_IsProvidingApiFunction", _PyMethod(
                                        "_IsProvidingApiFunction",
                                        [kind](h self, h apiFTag) {
                                            const nb::object mask = GetField(self, *kind, "__m");
                                            return !mask.is_none() && _EBitMask::IsEnumBitFlagSet(mask, apiFTag);
                                        },
                                        nb::arg("apiFTag_").none())},
        _PyHookAttr(
            "_SetGetReturnedExecCmd", [kind](h self, h xcmd, h bConvert) { return SetGetReturnedExecCmd(self, *kind, xcmd, bConvert); },
            nb::arg("xcmd_").none(), nb::arg("bApplyConvertBefore_").none() = true),
        _PyHookAttr(
            "_ToString", [kind](h self, h bCompact) { return GuideToString(self, *kind, _PyTruth(bCompact)); },
            nb::arg("bCompact_").none() = true),
        _PyHookAttr(
            "_CleanUp",
            [](h self) {
                if (std::shared_ptr<_AbsSlotsObject> obj = _FwObjectOf<_AbsSlotsObject>(self))
                    obj->_CleanUp();
            },
            _PyLockSelf)};
    for (const _GuideSlot& slot : kind_.slots) {
        const char* field = slot.field;
        attrs.push_back({slot.property, _PySettableProperty([kind, field](h self) { return GetField(self, *kind, field); },
                                                            [kind, field](h self, h value) { SetField(self, *kind, field, value); },
                                                            _PyLockSelf)});
    }
    return attrs;
}

nb::object Slots(const _GuideKind& kind_) {
    nb::list names;
    names.append(nb::str(detail::kCppSlot));
    for (const char* field : kind_.clearOrder)
        names.append(nb::str(field));
    return nb::tuple(names);
}

nb::object MakeGuideClass(nb::module_& m_, const _GuideKind& kind_, _PyAttrs attrs_) {
    _PyAttrs attrs = CommonAttrs(kind_);
    for (_PyAttr& attr : attrs_)
        attrs.push_back(std::move(attr));
    return _MakePyClass(m_, {.name = kind_.className,
                             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                             .attrs = std::move(attrs),
                             .slots = Slots(kind_)});
}

_PyAttrs RblGuideAttrs() {
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", &InitRblGuide, nb::arg("rbl_").none(), nb::arg("rblXM_").none(), _PyLockSelf)},
        {"_runnable", _PyProperty([](h self) { return GetField(self, kRblKind, "__r"); })}};
    for (std::size_t i = 0; i < std::size(kRblQueries); ++i) {
        const auto tag = static_cast<_ERblApiFuncTag>(kRblSlots[i].tag);
        attrs.push_back({kRblQueries[i], _PyProperty([tag](h self) {
                             const std::shared_ptr<_ARblApiGuide> guide = _RblApiGuideOf(self);
                             return guide && guide->_IsProvidingApiFunction(tag);
                         })});
    }
    return attrs;
}

_PyAttrs UTaskGuideAttrs() {
    const auto provides = [](std::int64_t tag_) {
        return _PyProperty([tag_](h self) {
            const std::optional<std::int64_t> mask = MaskBits(self, kUTaskKind, "__m");
            return mask && (*mask & tag_) != 0;
        });
    };
    return {{"__init__", _PyMethod("__init__", &InitUTaskGuide, nb::arg("fwthrd_").none(), nb::arg("xtXM_").none(), _PyLockSelf)},
            {"_coreThread", _PyProperty([](h self) { return GetField(self, kUTaskKind, "__ht"); })},
            {"isProvidingSetUpXTask", provides(static_cast<std::int64_t>(_EUTaskApiFuncTag::eXFTSetUpXTask))},
            {"isProvidingTearDownXTask", provides(static_cast<std::int64_t>(_EUTaskApiFuncTag::eXFTTearDownXTask))}};
}

void _UTaskApiGuideObj::_CleanUp() {
    ClearFieldsOfFace(*this, kUTaskKind);
}

}  // namespace

void _ARblApiGuide::_SetScan(std::int64_t apiMask_, std::optional<std::int64_t> exclApiMask_, std::int64_t cppHooks_) noexcept {
    cpp_.store(cppHooks_, std::memory_order_release);
    xm_.store(exclApiMask_.value_or(kNone), std::memory_order_release);
    m_.store(apiMask_, std::memory_order_release);
}

void _ARblApiGuide::_CleanUp() {
    m_.store(kNone, std::memory_order_release);
    xm_.store(kNone, std::memory_order_release);
    cpp_.store(0, std::memory_order_release);
    ClearFieldsOfFace(*this, kRblKind);
}

nb::object _NewRblApiGuide(h rbl_, h rblXM_) {
    return rblGuideClass.GetOrImport(kTaskKitModule)(rbl_, rblXM_);
}

std::shared_ptr<_ARblApiGuide> _RblApiGuideOf(h guide_) noexcept {
    return _FwObjectOf<_ARblApiGuide>(guide_);
}

namespace {

constinit const _PySlotName rblGuideReturnedCmd("_ARblApiGuide__xcr");

// Whether the guide's class records the command in C++.
bool RblGuideRecordsInCpp(h guide_) {
    static constinit const _PyHookName setReturnedCmd("_SetGetReturnedExecCmd");
    return _PyIsInstance(guide_, rblGuideClass.GetOrImport(kTaskKitModule)) && setReturnedCmd.TakesBody(guide_);
}

}  // namespace

Py_ssize_t _RblGuideCmdWordOf(h guide_) {
    PyTypeObject* const type = Py_TYPE(guide_.ptr());
    // An instance's own dictionary could hold the method: the record then asks each time.
    if (type->tp_dictoffset != 0 || PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) || !RblGuideRecordsInCpp(guide_))
        return 0;
    return rblGuideReturnedCmd.OffsetOn(type);
}

void _RblGuideRecordExecCmd(h guide_, h xcmd_) {
    if (RblGuideRecordsInCpp(guide_)) {
        // Into its slot: the field is set once per message, mostly to the member it holds.
        if (!rblGuideReturnedCmd.Holds(guide_, xcmd_))
            rblGuideReturnedCmd.Set(guide_, xcmd_);
        return;
    }
    // Positional: a keyword costs the binding's slow path on every message.
    (void)guide_.attr("_SetGetReturnedExecCmd")(xcmd_, false);
}

void _BindApiGuides(nb::module_& m_) {
    (void)MakeGuideClass(m_, kUTaskKind, UTaskGuideAttrs());
    (void)rblGuideClass.BindOnce(MakeGuideClass(m_, kRblKind, RblGuideAttrs()));
}

}  // namespace velmor
