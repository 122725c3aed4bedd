/*
 * Handles an exception that cut a join short in two steps. _SortJoinXcp either settles it at once
 * and returns nothing, or returns a wrapped object. The caller keeps that object and passes it to
 * _ReportJoinXcp later, so an empty result means there is nothing left to report.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskjoinguard.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

std::optional<nb::object> _SortJoinXcp(nb::python_error& e_, const std::string& taskName_) {
    // Tested before the other kinds: the interrupt is booked with a text naming the task and must
    // not reach the wrapping below.
    if (e_.matches(PyExc_KeyboardInterrupt)) {
        const std::string prefix = _FwTDbCore::GetText(_EFwPhraseID::eMisc_LogPrefix_Task) +
                                   _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_010), taskName_);
        const std::string msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_CoreTask_TID_002), taskName_);
        _FwSSCommon::_BookKBI(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_KeyboardInterrupt), prefix, msg));
        return std::nullopt;
    }
    if (_IsVmoXcpRoot(e_.value()) || _IsApiTaskException(e_.value()))
        return std::nullopt;
    // Wrapped with its traceback: the fatal entry of the join takes only framework exceptions.
    return _RblXcpAsHandled(e_.value());
}

void _ReportJoinXcp(nb::handle xcp_) {
    // The Python exception is converted to a log value first, the form in which the log call
    // receives it.
    logapi::_LogUnhandledVmoBaseXcpEC(_EFwErrorCode::FE_00019, _LogValueOf(xcp_));
}

}  // namespace velmor
