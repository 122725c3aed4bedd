// The Python classes of the error bins over the C++ bins: a bin of one task's current
// error and the table of the foreign-error bins of a listening task. The bins serialise
// on their creator's mutex, which a caller from Python holds as the C++ creators do.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfebintable.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

// Has to precede the lambdas below that take or return the enum directly, since nanobind picks the
// converter when it instantiates them.
VELMOR_PY_ENUM_CASTER(velmor::_EErrBinOpResult)

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// A null entry, as from a bin without a current error or a cleaned-up one, reads as None in
// Python.
nb::object BinEntryFace(const std::shared_ptr<_LogItem>& entry_) {
    return entry_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(entry_)) : nb::none();
}

// None becomes a null entry, which _IsRegistrableEE refuses with VFE_00507 rather than
// dereferencing it.
std::shared_ptr<_LogItem> BinEntryOf(h obj_) {
    return obj_.is_none() ? nullptr : _FwObjectOf<_LogItem>(obj_);
}

// The creator's mutex; null for anything else, which the bins treat as no mutex.
std::shared_ptr<_Mutex> BinMutexOf(h ma_) {
    // A lock resource of another kind fails the cast and gives null, and _BinLock then neither
    // takes nor gives anything.
    return ma_.is_none() ? nullptr : std::dynamic_pointer_cast<_Mutex>(_LockResOf(ma_));
}

nb::object BinIDFace(const _LogValue& id_) {
    return _PyObjectOf(id_);
}

nb::object BinText(const std::string& text_) {
    // A cleaned-up bin yields an empty text, which Python sees as None. The explicit length keeps
    // the whole string even if it contains a null character.
    return text_.empty() ? nb::none() : nb::object(nb::str(text_.data(), text_.size()));
}

// The returned shared pointer keeps the bin alive until the calling expression has finished.
std::shared_ptr<_PcErrorBin> BinOf(h self_) {
    return _FwObjectOrRaise<_PcErrorBin>(self_, "_PcErrorBin");
}

std::shared_ptr<_PcFEBinTable> BinTableOf(h self_) {
    return _FwObjectOrRaise<_PcFEBinTable>(self_, "_PcFEBinTable");
}

// Pairs a Python property name with the C++ predicate that answers it, so both languages share one
// classification of the results.
struct BinResultQuery {
    const char* name;
    bool (*query)(_EErrBinOpResult);
};
constexpr BinResultQuery kBinResultQueries[] = {
    {"isErrBinOpResultSuccess", &IsErrBinOpResultSuccess},
    {"isErrBinOpResultFailed", &IsErrBinOpResultFailed},
    {"isErrBinOpResultDuplicateInsertionError", &IsErrBinOpResultDuplicateInsertionError},
};

nb::object BindBinResults(nb::module_& m_) {
    _PyAttrs attrs;
    // The function pointer is copied into the lambda, which outlives the loop variable. For the
    // duplicate result (-3) the three properties read False, True and True.
    for (const BinResultQuery& q : kBinResultQueries)
        attrs.push_back({q.name, _PyProperty([query = q.query](_EErrBinOpResult self) { return query(self); })});
    // The qualified name presents the enum as nested in _PcErrorBin, although it is created before
    // that class exists; BindErrorBin attaches it afterwards.
    return _BindPyEnum<_EErrBinOpResult>(m_, {.name = "_EErrBinOpResult",
                                              .base = _FwIntEnumClass(),
                                              .members = _EnumTable<_EErrBinOpResult>::entries,
                                              .attrs = std::move(attrs),
                                              .unique = true,
                                              .qualname = "_PcErrorBin._EErrBinOpResult"});
}

void BindErrorBin(nb::module_& m_, nb::handle results_) {
    // Lets None through to the lambdas, where the converters give it a meaning: no mutex, no entry
    // or an empty id.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // The two hooks at the end call the bin's own _ToString and _CleanUp by qualified name, which
    // bypasses virtual dispatch.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", [](h self, h owner, h bin, h ma, h entry) {
             // An entry that is not registrable raises nothing here: Create hands back a
             // cleaned-up bin, whose currentError is None and whose SetCurrentError answers with
             // the invalid-object result.
             _AttachFwObject(self, _PcErrorBin::Create(_LogValueOf(owner), _LogValueOf(bin), BinMutexOf(ma), BinEntryOf(entry)));
         }, any("ownerTID_"), any("binTID_"), any("ma_"), any("errorEntry_"))},
        {"isForeignBin", _PyProperty([](h self) { return BinOf(self)->isForeignBin(); })},
        {"ownerTaskID", _PyProperty([](h self) { return BinIDFace(BinOf(self)->ownerTaskID()); })},
        {"binTaskID", _PyProperty([](h self) { return BinIDFace(BinOf(self)->binTaskID()); })},
        {"firstFatalError", _PyProperty([](h self) { return BinEntryFace(BinOf(self)->firstFatalError()); })},
        {"currentError", _PyProperty([](h self) { return BinEntryFace(BinOf(self)->currentError()); })},
        {"SetCurrentError", _PyMethod("SetCurrentError", [](h self, h entry, h force) {
             // Refusals come back as a result value and not as an exception, so a Python caller
             // has to look at what is returned.
             return BinOf(self)->SetCurrentError(BinEntryOf(entry), _PyTruth(force));
         }, any("errorEntry_"), any("bForce_") = nb::bool_(false))},
        {"ClearCurError", _PyMethod("ClearCurError", [](h self) { BinOf(self)->ClearCurError(); })},
        _PyStaticAttr("_IsRegistrableEE", [](h owner, h ee, h bin) {
            // Needs no bin. Without binTID_ the entry's own task id is used, and each refusal is
            // logged just as it is for a C++ caller.
            return _PcErrorBin::_IsRegistrableEE(_LogValueOf(owner), BinEntryOf(ee), _LogValueOf(bin));
        }, any("ownerTID_"), any("ee_"), any("binTID_") = nb::none()),
        _PyHookAttr("_ToString", [](h self) { return BinText(BinOf(self)->_PcErrorBin::_ToString()); }),
        _PyHookAttr("_CleanUp", [](h self) { BinOf(self)->_PcErrorBin::_CleanUp(); }),
    };
    const nb::object cls = _MakePyClass(
        m_, {.name = "_PcErrorBin", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)});
    // Makes the enum reachable as _PcErrorBin._EErrBinOpResult, in line with its qualified name.
    nb::setattr(cls, "_EErrBinOpResult", results_);
}

// Keeps two answers apart: no value becomes None, while a present but empty vector becomes an
// empty list.
nb::object PendingFaces(const std::optional<std::vector<std::shared_ptr<_LogItem>>>& entries_) {
    if (!entries_)
        return nb::none();
    // A new list for each call, so changing it in Python leaves the table's own storage alone.
    nb::list faces;
    for (const auto& e : *entries_)
        faces.append(BinEntryFace(e));
    return faces;
}

void BindForeignBinTable(nb::module_& m_) {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // As with the single bin, each lambda looks up the C++ table from self, and the hooks name the
    // table's own implementation.
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", [](h self, h owner, h ma) {
             // The same mutex conversion as for a bin: None or a lock of another kind reaches the
             // table as null.
             _AttachFwObject(self, _PcFEBinTable::Create(_LogValueOf(owner), BinMutexOf(ma)));
         }, any("ownerTID_"), any("ma_"))},
        {"isEmpty", _PyProperty([](h self) { return BinTableOf(self)->isEmpty(); })},
        {"ownerTaskID", _PyProperty([](h self) { return BinIDFace(BinTableOf(self)->ownerTaskID()); })},
        {"feeBinTableSize", _PyProperty([](h self) { return BinTableOf(self)->feeBinTableSize(); })},
        {"AddForeginErrorEntry", _PyMethod("AddForeginErrorEntry", [](h self, h fee, h force) {
             return BinTableOf(self)->AddForeginErrorEntry(BinEntryOf(fee), _PyTruth(force));
         }, any("fee_"), any("bForce_") = nb::bool_(false))},
        {"GetAllPending", _PyMethod("GetAllPending", [](h self, h fatalOnly) {
             // Called without an argument this asks for fatal errors only; False has to be passed
             // to ask for the others as well.
             return PendingFaces(BinTableOf(self)->GetAllPending(_PyTruth(fatalOnly)));
         }, any("bFatalErrorsOnly_") = nb::bool_(true))},
        _PyHookAttr("_ToString", [](h self) { return BinText(BinTableOf(self)->_PcFEBinTable::_ToString()); }),
        _PyHookAttr("_CleanUp", [](h self) { BinTableOf(self)->_PcFEBinTable::_CleanUp(); }),
    };
    (void)_MakePyClass(m_,
                       {.name = "_PcFEBinTable", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)});
}

}  // namespace

void _BindPcErrorBins(nb::module_& m_) {
    // The enum is bound first because the bin class takes the resulting object as an attribute.
    BindErrorBin(m_, BindBinResults(m_));
    BindForeignBinTable(m_);
}

}  // namespace velmor
