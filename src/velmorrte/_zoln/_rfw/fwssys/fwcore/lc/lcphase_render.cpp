/*
 * Renders the lifecycle state as text. The mask becomes a list of component states, which is set
 * into a line with or without the hexadecimal mask; the first failure record's error code follows,
 * and then, unless the form is compact, the text of all records. The state's lock is held from the
 * reading of m_ to the return, and the record list takes its own lock inside it.
 */
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_texts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/text_format.hpp"

#include <string_view>

namespace velmor {

// ---- Rendering

std::optional<std::string> _LcPhase::_Render(bool bCompact_) const {
    if (!_mask())
        return std::nullopt;
    // Any failure state overrides the request for the compact form, so a failed state does not
    // lose its records.
    const bool bCompact = bCompact_ && !hasLcAnyFailureState();
    _Lock lock = _Locked();
    // Tested again under the lock, because everything below dereferences m_.
    if (!m_)
        return std::nullopt;
    std::string body;
    if (IsLcIdle(*m_)) {
        body = _LcPhaseText(_EFwPhraseID::eLcPhaseImpl_ToString_01);
    } else {
        using enum _ELcPhaseTransReq;
        const std::string srv = _LcPhaseText(_EFwPhraseID::eMisc_Shared_Name_Srv);
        const std::string main = _LcPhaseText(_EFwPhraseID::eMisc_Shared_Name_Main);
        const std::string xtask = _LcPhaseText(_EFwPhraseID::eMisc_Shared_Name_XTask);
        const std::string mainXTask = _LcPhaseText(_EFwPhraseID::eMisc_Shared_Name_MainXTask);
        const std::string uthread = _LcPhaseText(_EFwPhraseID::eMisc_Shared_Name_UThread);
        const std::string sep = _LcPhaseText(_EFwPhraseID::eMisc_Shared_FmtStr_027);
        struct Item {
            bool test;
            _ELcPhaseTransReq req;
        };
        // One component's place in the text. A row with no set flag adds nothing, not even its
        // prefix.
        struct Row {
            std::string_view prefix;
            // Items left out of an initialiser are value-initialised, so their test is false.
            Item items[3];  // the first whose test holds decides; unused ones never do
            const std::string* oldName;  // null: the compact name as it is
            const std::string* newName;
        };
        const _ELcPhaseFlag m = *m_;
        const auto set = [m](_ELcPhaseFlag f_) { return IsLcBitFlagSet(m, f_); };
        using enum _ELcPhaseFlag;
        // Within a row, failed stands before started and started before stopped. With
        // ebfFwHubFailed and ebfFwHubStarted both set, only the failure is shown.
        const Row rows[] = {
            {_CommonDefines::_CHAR_SIGN_SPACE,
             {{set(ebfLcFailed), eLcFailed}, {set(ebfLcStarted), eLcStarted}, {set(ebfLcStopped), eLcStopped}},
             nullptr, nullptr},
            {sep,
             {{set(ebfTMgrFailed), eTMgrFailed}, {set(ebfTMgrStarted), eTMgrStarted}, {set(ebfTMgrStopped), eTMgrStopped}},
             nullptr, nullptr},
            {sep, {{set(ebfFwCompFailed), eFwSrvFailed}}, nullptr, nullptr},
            {sep,
             {{set(ebfFwHubFailed), eFwSrvFailed}, {set(ebfFwHubStarted), eFwSrvStarted}, {set(ebfFwHubStopped), eFwSrvStopped}},
             &srv, &main},
            {sep, {{set(ebfUThreadFailed), eXTaskFailed}}, &xtask, &uthread},
            {sep, {{set(ebfXTaskFailed), eXTaskFailed}}, nullptr, nullptr},
            {sep,
             {{set(ebfMainXTaskFailed), eXTaskFailed}, {set(ebfMainXTaskStarted), eXTaskStarted},
              {set(ebfMainXTaskStopped), eXTaskStopped}},
             &xtask, &mainXTask},
            {sep, {{set(ebfMiscCompFailed), eMiscCompFailed}}, nullptr, nullptr},
        };
        for (const Row& row : rows) {
            for (const Item& item : row.items) {
                if (!item.test)
                    continue;
                std::string name = TransReqCompactName(item.req);
                // An empty search text is skipped: find() would report it at position 0, and
                // newName would be put in front of the name.
                if (row.oldName != nullptr && !row.oldName->empty()) {
                    // Rows that borrow another component's request swap the shared part of its
                    // name for their own, at its first occurrence. A name without that part stays
                    // as it is.
                    if (const std::size_t at = name.find(*row.oldName); at != std::string::npos)
                        name.replace(at, row.oldName->size(), *row.newName);
                }
                body += std::string(row.prefix) + name;
                // Ends the row at its first hit, so a component shows at most one state.
                break;
            }
        }
    }
    // Release mode leaves the mask out; otherwise it goes ahead of the body in hexadecimal.
    std::string line = vlogapi::_IsReleaseModeEnabled()
                           ? _FormatText(_LcPhaseText(_EFwPhraseID::eLcPhaseImpl_ToString_03), body)
                           : _FormatText(_LcPhaseText(_EFwPhraseID::eLcPhaseImpl_ToString_02), _LcMaskHex(m_), body);
    if (const std::shared_ptr<_FrcRecord> first = rm_.firstFrcRecord()) {
        const _LogValue code = first->errorCode();
        const std::optional<long long> number = code.asInteger();
        // A code that is not an integer, or that equals the anonymous error code, is shown as a
        // dash.
        const bool bShown = number && *number != _LogErrorCode::_GetAnonymousErrorCode();
        line += bShown ? _FormatText(_LcPhaseText(_EFwPhraseID::eLcPhaseImpl_ToString_04), *number)
                       : _FormatText(_LcPhaseText(_EFwPhraseID::eLcPhaseImpl_ToString_04), _CommonDefines::_CHAR_SIGN_DASH);
    }
    if (!bCompact) {
        // ToString() gives none for an empty list, so no stray line break and tab are added.
        if (const std::optional<std::string> records = rm_.ToString())
            line += std::string(_CommonDefines::_CHAR_SIGN_LF) + std::string(_CommonDefines::_CHAR_SIGN_TAB) + *records;
    }
    return line;
}

}  // namespace velmor
