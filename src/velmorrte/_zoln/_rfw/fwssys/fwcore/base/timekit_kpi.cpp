/*
 * Stores ticks under enumeration members in a small vector and turns them into spans and text.
 * Entries come in through AddKPI, the constructor's start id included, and are read back through
 * _RecordedTicks, which serves IsAddedKPI and GetKpiTimeDelta. The instance test and the reading
 * of names can run Python code, so they happen outside mtx_, and AddKPI looks at valid_ again once
 * it holds the lock. The process-wide book sits behind a second lock, startupMtx: it is built
 * outside that lock and installed only if the slot has not changed meanwhile.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>

namespace nb = nanobind;

namespace velmor {
namespace {

// Never destroyed: it may hold Python objects past the interpreter's end.
std::mutex startupMtx;
std::shared_ptr<_KpiLogBook>& StartupKPI() {
    static auto* book = new std::shared_ptr<_KpiLogBook>();
    return *book;
}

// Compares object identity alone, so no Python __eq__ runs and the search may be made under mtx_.
// The pointer holds only while the vector is unchanged: callers copy the ticks out before they
// release the lock.
const std::pair<nb::object, std::int64_t>* Find(const std::vector<std::pair<nb::object, std::int64_t>>& lb_,
                                                nb::handle eKPI_) {
    for (const auto& entry : lb_)
        if (entry.first.is(eKPI_))
            return &entry;
    return nullptr;
}

std::string CompactName(nb::handle eKPI_) {
    return _PyStrText(eKPI_.attr("compactName"));
}

}  // namespace

// The instance test can run Python code of the class, so callers make it before they take mtx_.
bool _KpiLogBook::_IsKpiID(nb::handle obj_) {
    return _PyCheckedStatus(PyObject_IsInstance(obj_.ptr(), _FwEnumClass().ptr())) == 1;
}

_KpiLogBook::_KpiLogBook(nb::handle eStartKPI_, std::optional<std::int64_t> usTimeTicksStart_) {
    // Set before AddKPI, which turns away an invalid book; CleanUp takes it back when the start id
    // is refused.
    valid_ = true;
    if (!AddKPI(eStartKPI_, usTimeTicksStart_)) {
        CleanUp();
        return;
    }
    std::lock_guard lock(mtx_);  // no other thread knows the object yet
    sid_ = nb::borrow(eStartKPI_);
}

bool _KpiLogBook::isValid() const {
    auto lock = _LockDetached(mtx_);
    return valid_;
}

nb::object _KpiLogBook::startKPI() const {
    auto lock = _LockDetached(mtx_);
    return valid_ && sid_.is_valid() ? sid_ : nb::none();
}

std::optional<std::int64_t> _KpiLogBook::_RecordedTicks(nb::handle eKPI_) const {
    auto lock = _LockDetached(mtx_);
    const auto* entry = valid_ ? Find(lb_, eKPI_) : nullptr;
    return entry ? std::optional<std::int64_t>(entry->second) : std::nullopt;
}

bool _KpiLogBook::IsAddedKPI(nb::handle eKPI_) const {
    return _IsKpiID(eKPI_) && _RecordedTicks(eKPI_).has_value();
}

std::optional<std::int64_t> _KpiLogBook::AddKPI(nb::handle eKPI_, std::optional<std::int64_t> usTimeTicksKPI_,
                                                bool bForceOverwrite_) {
    // Asked before the id test, so an invalid book reports nothing, and asked again under the lock
    // because a clean-up may come in between.
    if (!isValid())
        return std::nullopt;
    if (!_IsKpiID(eKPI_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00052);
        return std::nullopt;
    }
    const std::int64_t ticks = usTimeTicksKPI_ ? *usTimeTicksKPI_ : _TimeKit::GetCurTicksUS();
    nb::object id = nb::borrow(eKPI_);  // the reference is taken before the lock
    auto lock = _LockDetached(mtx_);
    if (!valid_)
        return std::nullopt;
    for (auto& entry : lb_) {
        if (!entry.first.is(id))
            continue;
        if (bForceOverwrite_)
            entry.second = ticks;  // an overwritten id keeps its place
        // An id recorded at 1000 and added again at 5000 answers 1000; with bForceOverwrite_ the
        // entry becomes 5000 and 5000 is answered.
        return entry.second;
    }
    lb_.emplace_back(std::move(id), ticks);
    return ticks;
}

std::shared_ptr<_TimeDelta> _KpiLogBook::GetKpiTimeDelta(nb::handle lhsKPI_, nb::handle rhsKPI_) const {
    if (!isValid())
        return nullptr;
    const std::optional<std::int64_t> lhs = _IsKpiID(lhsKPI_) ? _RecordedTicks(lhsKPI_) : std::nullopt;
    if (!lhs) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00054);
        return nullptr;
    }
    std::optional<std::int64_t> rhs;
    if (rhsKPI_.is_valid() && !rhsKPI_.is_none()) {
        rhs = _IsKpiID(rhsKPI_) ? _RecordedTicks(rhsKPI_) : std::nullopt;
        if (!rhs) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00055);
            return nullptr;
        }
    } else {
        // After a clean-up startKPI gives None, which matches no entry, so the missing value ends
        // in null without a report.
        rhs = _RecordedTicks(startKPI());
        if (!rhs)
            return nullptr;  // cleaned up meanwhile
    }
    // Widened first, since the difference of two 64-bit ticks can exceed 64 bits. Ticks 1000 and
    // 4000 give -3000, answered as 3000.
    const _Int128 us = static_cast<_Int128>(*lhs) - *rhs;
    return _TimeDelta::_OfMicroseconds(us < 0 ? -us : us);
}

std::shared_ptr<_KpiLogBook> _KpiLogBook::_GetStartupKPI() {
    std::lock_guard lock(startupMtx);
    return StartupKPI();
}

std::shared_ptr<_KpiLogBook> _KpiLogBook::_CreateStartupKPI(nb::handle eStartKPI_) {
    // A book cleaned up with the lifecycle manager of an ended start is replaced: the
    // next start of the process records into a new one.
    std::shared_ptr<_KpiLogBook> existing = _GetStartupKPI();
    if (existing && existing->isValid())
        return existing;
    auto book = std::make_shared<_KpiLogBook>(eStartKPI_);
    if (!book->isValid())
        return nullptr;  // cleaned up by its construction; a later call tries again
    {
        std::lock_guard lock(startupMtx);
        // If the slot no longer holds the book seen at the start, another caller has installed
        // one; that one is answered and this one is cleaned up.
        if (StartupKPI() == existing) {
            StartupKPI() = book;
            return book;
        }
    }
    book->CleanUp();  // another thread created it first
    return _GetStartupKPI();
}

std::string _KpiLogBook::ToText() const {
    _Record record;
    {
        auto lock = _LockDetached(mtx_);
        if (!valid_)
            return std::string(_CommonDefines::_STR_EMPTY);
        record = lb_;
    }
    // A stable sort keeps points with equal ticks in the order of their recording.
    std::stable_sort(record.begin(), record.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string line = _FwTDbCore::GetText(_EFwPhraseID::eKpiLogBook_ToString_01);
    line.append(_CommonDefines::_STR_TIME_UNIT_MS).append(_CommonDefines::_CHAR_SIGN_LF).append(_CommonDefines::_CHAR_SIGN_TAB);
    std::string text(_CommonDefines::_CHAR_SIGN_TAB);
    // Starting at 1 leaves out records of fewer than two points. Ticks 1000, 3500 and 3900 give
    // the steps 2 and 0, as part milliseconds are cut off.
    for (std::size_t i = 1; i < record.size(); ++i) {
        // Sorted, so never negative: the whole milliseconds of the step.
        const _Int128 stepUS = static_cast<_Int128>(record[i].second) - record[i - 1].second;
        text += _FormatText(line, CompactName(record[i - 1].first), CompactName(record[i].first),
                            _Int128Text(stepUS / _TimeKit::USEC_PER_MSEC));
    }
    // Takes off the line feed and tab after the last step, or the lone opening tab when there was
    // no step.
    const std::size_t end = text.find_last_not_of(" \t\n\r\v\f");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

void _KpiLogBook::_CleanUp() {
    _Record dropped;
    nb::object sid;
    {
        auto lock = _LockDetached(mtx_);
        if (!valid_)
            return;
        valid_ = false;
        // Dropping the last reference to a Python object can run its finaliser, so the references
        // are only moved out here.
        dropped.swap(lb_);
        sid = std::move(sid_);
    }
}  // the references go after the lock

}  // namespace velmor
