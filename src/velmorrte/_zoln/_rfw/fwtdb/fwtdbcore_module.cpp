#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;
using namespace nb::literals;

VELMOR_PY_ENUM_CASTER(velmor::_ETextDBCreateStatus)

namespace {

using velmor::_EFwPhraseID;
using velmor::_ETextDBCreateStatus;
using velmor::_FwTextDB;
using velmor::_TextDBHome;
using velmor::_TextEngine;

nb::object StatusIs(_ETextDBCreateStatus status_) {
    return velmor::_PyProperty([status_](_ETextDBCreateStatus self) { return self == status_; });
}

// Python callers may hand anything as a text id; only members are ids.
std::optional<_EFwPhraseID> AsPhraseId(nb::handle obj_) {
    _EFwPhraseID id{};
    return nb::try_cast(obj_, id, false) ? std::optional(id) : std::nullopt;
}

// The type's own __name__, without its module or enclosing classes.
std::string TypeName(nb::handle obj_) {
    return velmor::_PyText(nb::borrow<nb::str>(velmor::_PyChecked(PyType_GetName(Py_TYPE(obj_.ptr())))));
}

nb::object EntryOrNone(const char* entry_) { return entry_ != nullptr ? nb::object(nb::str(entry_)) : nb::none(); }

// The cipher state as the engine shows it: the cipher object, nonce base and offset.
// Every instance shows the process's one key set.
struct _CD {
    const velmor::_TextCipherKeys& keys = _TextEngine::Process()._cipherKeys();
};
struct _AesGcm {
    const velmor::_TextCipherKeys& keys;
};

nb::bytes Decrypt(const _AesGcm& cipher_, nb::bytes nonce_, nb::bytes data_, std::optional<nb::bytes> associatedData_) {
    velmor::_TextNonce nonce{};
    if (nonce_.size() != nonce.size())
        throw nb::value_error("the nonce must be 12 bytes");
    std::copy_n(static_cast<const std::uint8_t*>(nonce_.data()), nonce.size(), nonce.begin());
    std::string plain;
    const std::string_view associatedData =
        associatedData_ ? std::string_view(associatedData_->c_str(), associatedData_->size()) : std::string_view();
    if (!velmor::_OpenSealed(cipher_.keys, nonce, std::string_view(data_.c_str(), data_.size()), plain, associatedData))
        throw nb::value_error("authentication failed: invalid tag");
    return nb::bytes(plain.data(), plain.size());
}

nb::object HexDecode(nb::handle fwTxtID_, nb::handle hexTxt_) {
    if (!nb::isinstance<nb::str>(hexTxt_))
        return nb::none();
    const std::optional<_EFwPhraseID> id = AsPhraseId(fwTxtID_);
    if (!id)
        throw nb::type_error("fwTxtID_ must be an _EFwPhraseID member");
    std::string text;
    const std::optional<std::string_view> hex = velmor::_PyUtf8Of(hexTxt_);  // none: a lone surrogate, no hex digit
    switch (hex ? _TextEngine::Process()._HexDecode(*id, *hex, text) : velmor::_ETextDecodeError::eBadHex) {
        case velmor::_ETextDecodeError::eNone:
            return nb::str(text.c_str(), text.size());
        case velmor::_ETextDecodeError::eBadHex:
            throw nb::value_error("non-hexadecimal number found in the stored text");
        case velmor::_ETextDecodeError::eBadTag:
            throw nb::value_error("authentication failed: invalid tag");
        case velmor::_ETextDecodeError::eBadUtf8:
            break;
    }
    throw nb::value_error("the decrypted text is not UTF-8");
}

const _CD& CipherState() {
    static const _CD state{_TextEngine::Process()._cipherKeys()};
    return state;
}

}  // namespace

constexpr velmor::_ModuleImport kFwTDbCoreBoundNames[] = {
    {"os", "os"},
    {"time", "time"},
    {"Enum", "enum", "Enum"},
    {"unique", "enum", "unique"},
    {"auto", "enum", "auto"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_GetFwPhraseDefines", velmor::modpath::fwphrasedef, "_GetFwPhraseDefines"},
};

VELMOR_MODULE(fwtdbcore, m) {
    using velmor::_PyAttrs;
    velmor::_BindModuleImports(m, kFwTDbCoreBoundNames);
    // The text ids, which modules that look texts up take from here.
    m.attr("_EFwPhraseID") = nb::module_::import_(velmor::modpath::fwphraseid).attr("_EFwPhraseID");
    (void)velmor::_BindPyEnum<_ETextDBCreateStatus>(
        m, {.name = "_ETextDBCreateStatus",
            .base = velmor::_HostEnumBase("Enum"),
            .members = velmor::_EnumTable<_ETextDBCreateStatus>::entries,
            .attrs = _PyAttrs{{"isTDBIdle", StatusIs(_ETextDBCreateStatus::eTDBIdle)},
                              {"isTDBCreated", StatusIs(_ETextDBCreateStatus::eTDBCreated)},
                              {"isTDBFailed", StatusIs(_ETextDBCreateStatus::eTDBFailed)},
                              {"isTDBDestroyed", StatusIs(_ETextDBCreateStatus::eTDBDestroyed)}},
            .unique = true});

    m.def("_TDBPrint", [](nb::handle msg_) { velmor::_TDBPrint(velmor::_PyText(nb::str(msg_))); }, "msg_"_a.none());

    nb::class_<_FwTextDB>(m, "_FwTextDB")
        .def(nb::new_([](nb::handle bRelMode_, nb::handle bReCreate_) {
            return _TextDBHome::Process()._Construct(velmor::_PyTruth(bRelMode_), velmor::_PyTruth(bReCreate_));
        }), "bRelMode_"_a.none() = true, "bReCreate_"_a.none() = false)
        .def_prop_ro("_fwTextList", &_FwTextDB::_fwTextList)
        .def_prop_ro("_dbSize", &_FwTextDB::_dbSize)
        .def("_IsFwTextAvailable", [](const _FwTextDB& db, nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return id.has_value() && db._IsFwTextAvailable(*id);
        }, "fwTxtID_"_a.none())
        .def("_GetFwText", [](const _FwTextDB& db, nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return EntryOrNone(id ? db._GetFwText(*id) : db._GetFwTextOfForeign(TypeName(fwTxtID_)));
        }, "fwTxtID_"_a.none())
        .def("_Destroy", [](_FwTextDB& db, nb::handle onFailure_) { db._Destroy(velmor::_PyTruth(onFailure_)); },
             "onFailure_"_a.none() = false)
        .def_static("_GetCreateStatus", [] { return _TextDBHome::Process()._GetCreateStatus(); })
        .def_static("_CreateDB", [](nb::handle bRelMode_, nb::handle bReCreate_) {
            return _TextDBHome::Process()._CreateDB(velmor::_PyTruth(bRelMode_), velmor::_PyTruth(bReCreate_));
        }, "bRelMode_"_a.none() = true, "bReCreate_"_a.none() = false)
        .def_static("_DestroyDB", [] { _TextDBHome::Process()._DestroyDB(); });

    auto core = nb::class_<velmor::_FwTDbCore>(m, "_FwTDbCore").def(nb::init<>());
    nb::class_<_AesGcm>(core, "_AesGcm")
        .def("decrypt", &Decrypt, "nonce"_a, "data"_a, "associated_data"_a.none());
    nb::class_<_CD>(core, "_CD")
        .def(nb::init<>())
        .def_prop_ro("_cc", [](const _CD& cd) { return _AesGcm{cd.keys}; })
        .def_prop_ro("_bn", [](const _CD& cd) { return nb::bytes(cd.keys.nonceBase.data(), cd.keys.nonceBase.size()); })
        .def_prop_ro("_dnb", [](const _CD& cd) { return cd.keys.nonceOffset; });
    core.def_static("IsTextAvailable", [](nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return id.has_value() && _TextEngine::Process().IsTextAvailable(*id);
        }, "fwTxtID_"_a.none())
        .def_static("GetCreateStatus", [] { return _TextEngine::Process().GetCreateStatus(); })
        .def_static("GetText", [](nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return id ? _TextEngine::Process().GetText(*id) : _TextEngine::Process().GetTextOfForeign(TypeName(fwTxtID_));
        }, "fwTxtID_"_a.none())
        .def_static("_GCD", &CipherState, nb::rv_policy::reference)
        .def_static("_GetDBTimestamps", [] { return _TextEngine::Process()._GetDBTimestamps(); })
        .def_static("_CreateDB", [](nb::handle bRelMode_, nb::handle bReCreate_) {
            return _TextEngine::Process()._CreateDB(velmor::_PyTruth(bRelMode_), velmor::_PyTruth(bReCreate_));
        }, "bRelMode_"_a.none() = true, "bReCreate_"_a.none() = false)
        .def_static("_DestroyDB", [] { _TextEngine::Process()._DestroyDB(); })
        .def_static("_GetVelmorRootAbsPath", [] {
            const auto root = _TextEngine::Process()._GetVelmorRootAbsPath();
            return root ? nb::make_tuple(root->first, root->second) : nb::make_tuple(nb::none(), nb::none());
        })
        .def_static("_HexDecode", &HexDecode, "fwTxtID_"_a.none(), "hexTxt_"_a.none());

    _TextEngine::Process()._SetModuleFile(nb::cast<std::string>(m.attr("__file__")));
}
