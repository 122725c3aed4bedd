#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>

#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/module_entry.hpp"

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

std::string TypeName(nb::handle obj_) { return nb::cast<std::string>(nb::type_name(obj_.type())); }

nb::object EntryOrNone(const char* entry_) { return entry_ != nullptr ? nb::object(nb::str(entry_)) : nb::none(); }

// The cipher state as the engine shows it: the cipher object, nonce base and offset.
struct _CD {
    const velmor::_TextCipherKeys& keys;
};
struct _AesGcm {
    const velmor::_TextCipherKeys& keys;
};

nb::bytes Decrypt(const _AesGcm& cipher_, nb::bytes nonce_, nb::bytes data_, nb::handle) {
    velmor::_TextNonce nonce{};
    if (nonce_.size() != nonce.size())
        throw nb::value_error("the nonce must be 12 bytes");
    std::copy_n(static_cast<const std::uint8_t*>(nonce_.data()), nonce.size(), nonce.begin());
    std::string plain;
    if (!velmor::_OpenSealed(cipher_.keys, nonce, std::string_view(data_.c_str(), data_.size()), plain))
        throw nb::value_error("authentication failed: invalid tag");
    return nb::bytes(plain.data(), plain.size());
}

nb::object HexDecode(nb::handle fwTxtID_, nb::handle hexTxt_) {
    if (!nb::isinstance<nb::str>(hexTxt_))
        return nb::none();
    std::string text;
    switch (_TextEngine::Process()._HexDecode(nb::cast<_EFwPhraseID>(fwTxtID_), nb::cast<std::string>(hexTxt_), text)) {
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

VELMOR_MODULE(fwtdbcore, m) {
    using velmor::_PyAttrs;
    (void)velmor::_BindPyEnum<_ETextDBCreateStatus>(
        m, {.name = "_ETextDBCreateStatus",
            .base = velmor::_HostEnumBase("Enum"),
            .members = velmor::_EnumTable<_ETextDBCreateStatus>::entries,
            .attrs = _PyAttrs{{"isTDBIdle", StatusIs(_ETextDBCreateStatus::eTDBIdle)},
                              {"isTDBCreated", StatusIs(_ETextDBCreateStatus::eTDBCreated)},
                              {"isTDBFailed", StatusIs(_ETextDBCreateStatus::eTDBFailed)},
                              {"isTDBDestroyed", StatusIs(_ETextDBCreateStatus::eTDBDestroyed)}},
            .unique = true});

    m.def("_TDBPrint", [](nb::handle msg_) { velmor::_TDBPrint(nb::cast<std::string>(nb::str(msg_))); }, "msg_"_a);

    nb::class_<_FwTextDB>(m, "_FwTextDB")
        .def_prop_ro("_fwTextList", &_FwTextDB::_fwTextList)
        .def_prop_ro("_dbSize", &_FwTextDB::_dbSize)
        .def("_IsFwTextAvailable", [](const _FwTextDB& db, nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return id.has_value() && db._IsFwTextAvailable(*id);
        }, "fwTxtID_"_a)
        .def("_GetFwText", [](const _FwTextDB& db, nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return EntryOrNone(id ? db._GetFwText(*id) : db._GetFwTextOfForeign(TypeName(fwTxtID_)));
        }, "fwTxtID_"_a)
        .def("_Destroy", &_FwTextDB::_Destroy, "onFailure_"_a = false)
        .def_static("_GetCreateStatus", [] { return _TextDBHome::Process()._GetCreateStatus(); })
        .def_static("_CreateDB", [](bool bRelMode_, bool bReCreate_) {
            return _TextDBHome::Process()._CreateDB(bRelMode_, bReCreate_);
        }, "bRelMode_"_a = true, "bReCreate_"_a = false)
        .def_static("_DestroyDB", [] { _TextDBHome::Process()._DestroyDB(); });

    auto core = nb::class_<velmor::_FwTDbCore>(m, "_FwTDbCore");
    nb::class_<_AesGcm>(core, "_AesGcm")
        .def("decrypt", &Decrypt, "nonce"_a, "data"_a, "associated_data"_a.none());
    nb::class_<_CD>(core, "_CD")
        .def_prop_ro("_cc", [](const _CD& cd) { return _AesGcm{cd.keys}; })
        .def_prop_ro("_bn", [](const _CD& cd) { return nb::bytes(cd.keys.nonceBase.data(), cd.keys.nonceBase.size()); })
        .def_prop_ro("_dnb", [](const _CD& cd) { return cd.keys.nonceOffset; });
    core.def_static("IsTextAvailable", [](nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return id.has_value() && _TextEngine::Process().IsTextAvailable(*id);
        }, "fwTxtID_"_a)
        .def_static("GetCreateStatus", [] { return _TextEngine::Process().GetCreateStatus(); })
        .def_static("GetText", [](nb::handle fwTxtID_) {
            const auto id = AsPhraseId(fwTxtID_);
            return id ? _TextEngine::Process().GetText(*id) : _TextEngine::Process().GetTextOfForeign(TypeName(fwTxtID_));
        }, "fwTxtID_"_a)
        .def_static("_GCD", &CipherState, nb::rv_policy::reference)
        .def_static("_GetDBTimestamps", [] { return _TextEngine::Process()._GetDBTimestamps(); })
        .def_static("_CreateDB", [](nb::handle bRelMode_, bool bReCreate_) {
            return _TextEngine::Process()._CreateDB(nb::cast<bool>(nb::bool_(bRelMode_)), bReCreate_);
        }, "bRelMode_"_a.none() = true, "bReCreate_"_a = false)
        .def_static("_DestroyDB", [] { _TextEngine::Process()._DestroyDB(); })
        .def_static("_GetVelmorRootAbsPath", [] {
            const auto root = _TextEngine::Process()._GetVelmorRootAbsPath();
            return root ? nb::make_tuple(root->first, root->second) : nb::make_tuple(nb::none(), nb::none());
        })
        .def_static("_HexDecode", &HexDecode, "fwTxtID_"_a, "hexTxt_"_a.none());

    _TextEngine::Process()._SetModuleFile(nb::cast<std::string>(m.attr("__file__")));
}
