/*
 * Builds log entries, stamps them later and renders them as text. Setup fills a new record, gives
 * it a packet built with a pointer to the entry, and publishes it by swapping one pointer under
 * the mutex. Readers copy that pointer and then work on an unchanging record without the lock.
 * Rendering takes one record, lets GetHeader choose the full or the compact layout, and fills
 * phrase texts through Piece. The header switches belong to the class, so changing them also
 * changes how existing entries are shown.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cassert>
#include <filesystem>
#include <utility>

namespace velmor {
namespace {

using enum _ELogHeaderField;

// Runs at compile time; {eTimestamp, eTaskName} sets bits 1 and 2, which gives 6.
constexpr _LogHeaderSwitches SwitchesOf(std::initializer_list<_ELogHeaderField> on_) {
    _LogHeaderSwitches s;
    for (const _ELogHeaderField f : on_)
        s.Set(f, true);
    return s;
}

// Turns on the whole set of twelve fields, so the bits are 0xFFF.
constexpr _LogHeaderSwitches kFwSwitchesAtLoad = SwitchesOf({eUniqueID, eTimestamp, eTaskName, eTaskID, eFuncName,
                                                              eFileName, eLineNo, eCallstack, eRaisedByInfo, eEuNum,
                                                              eErrorImpact, eTExecPhase});
// Bits 1, 2, 3, 5, 6, 7 and 8 give 0x1EE; the unique id, the function name and the last three
// fields start switched off.
constexpr _LogHeaderSwitches kUserSwitchesAtLoad =
    SwitchesOf({eTimestamp, eTaskName, eTaskID, eFileName, eLineNo, eCallstack, eRaisedByInfo});

// The task execution phases the header tells apart, by their values.
constexpr int kXPhaseFwHandling = 21;
constexpr int kXPhaseRblFirst = 31;  // the runnable's phases run up to kXPhaseRblLast, both included
constexpr int kXPhaseRblLast = 38;

// The record of an entry without fields. Shared without an owner, so that entries on
// many threads never count references on one counter.
std::shared_ptr<const _LogItem::_Data> EmptyData() {
    // Never deleted, so an entry that outlives the destruction of static objects still points to a
    // live record.
    static const _LogItem::_Data* empty = new _LogItem::_Data();  // read until the process ends
    // The aliasing constructor with an empty owner gives a pointer that is not null yet has a
    // use_count() of 0, so copies touch no counter.
    return std::shared_ptr<const _LogItem::_Data>(std::shared_ptr<void>(), empty);
}

// A value of a piece as text: texts are viewed, anything else rendered once.
class _PieceText {
public:
    // Borrows the text, so its source must outlive this object; in Piece the arguments live
    // through the call of FillPlain.
    _PieceText(const std::string& text_) : view_(text_) {}
    _PieceText(std::string_view text_) : view_(text_) {}
    _PieceText(int int_) : owned_(std::to_string(int_)) {}
    _PieceText(const _LogValue& value_) {
        if (const std::string* text = value_.text())
            view_ = *text;
        else
            owned_ = value_.Formatted();
    }
    // Derived from owned_ on each call instead of being stored in view_: a copied object would
    // otherwise view the buffer of the one it was copied from.
    [[nodiscard]] std::string_view view() const { return owned_ ? std::string_view(*owned_) : view_; }

private:
    std::string_view view_;
    std::optional<std::string> owned_;
};

// fmt_ with its plain fields ("{0}", "{1}", ...) filled and "{{", "}}" unescaped;
// nothing when it holds any other field form, which the full formatter then fills.
std::optional<std::string> FillPlain(std::string_view fmt_, std::initializer_list<_PieceText> texts_) {
    // "[{0}:{1}]" with the texts "A" and "7" gives "[A:7]". "{}", "{0:>4}", a lone brace, or "{2}"
    // with only two texts gives nothing.
    std::string out;
    out.reserve(fmt_.size() + 32);
    for (std::size_t i = 0; i < fmt_.size(); ++i) {
        const char c = fmt_[i];
        if (c == '}') {
            if (i + 1 >= fmt_.size() || fmt_[i + 1] != '}')
                return std::nullopt;
            out.push_back('}');
            ++i;
            continue;
        }
        if (c != '{') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < fmt_.size() && fmt_[i + 1] == '{') {
            out.push_back('{');
            ++i;
            continue;
        }
        std::size_t index = 0;
        std::size_t j = i + 1;
        for (; j < fmt_.size() && fmt_[j] >= '0' && fmt_[j] <= '9'; ++j)
            index = index * 10 + static_cast<std::size_t>(fmt_[j] - '0');
        if (j == i + 1 || j >= fmt_.size() || fmt_[j] != '}' || index >= texts_.size())
            return std::nullopt;
        out.append(texts_.begin()[index].view());
        // Stops on the closing brace; the loop's own increment then steps past it.
        i = j;
    }
    return out;
}

// The text of an id filled with the values; a missing text gives an empty piece.
template <class... Values>
std::string Piece(_EFwPhraseID id_, const Values&... values_) {
    // Declared outside the lookup because the view in fmt may point into it until the piece is
    // filled.
    std::optional<std::string> fetched;
    const std::string_view fmt = _LogTextView(id_, fetched).value_or(std::string_view());
    if (std::optional<std::string> filled = FillPlain(fmt, {_PieceText(values_)...}))
        return std::move(*filled);
    // Reached only when FillPlain gave up, so format specifications such as a width are still
    // honoured, with the original values instead of their texts.
    return _FormatText(fmt, values_...);
}

// ---- The host's white space, as its str.strip() knows it, in UTF-8.

// The length of the white-space character at the front of text_, or 0.
std::size_t LeadingSpace(std::string_view text_) {
    if (text_.empty())
        return 0;
    const auto c = static_cast<unsigned char>(text_[0]);
    // Besides the blank and 0x09 to 0x0d, the separators 0x1c to 0x1f count as white space for the
    // host, though C's isspace() does not take them in the "C" locale.
    if (c < 0x80)
        return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) ? 1 : 0;
    if (c != 0xc2 && c != 0xe1 && c != 0xe2 && c != 0xe3)
        return 0;  // no other lead byte begins a white-space character
    constexpr std::string_view kWide[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                          "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                          "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (const std::string_view w : kWide)
        if (text_.starts_with(w))
            return w.size();
    return 0;
}

// The length of the white-space character at the end of text_, or 0.
std::size_t TrailingSpace(std::string_view text_) {
    // Tries tails of one to three bytes, three being the longest white-space character. For a text
    // ending in U+00A0 (c2 a0), n = 1 sees the continuation byte a0 and fails; n = 2 starts at c2
    // and matches.
    for (std::size_t n = 1; n <= 3 && n <= text_.size(); ++n) {
        const std::string_view tail = text_.substr(text_.size() - n);
        // The white space must fill the whole tail: for " x" at n = 2 LeadingSpace gives 1, so the
        // blank before the x is not taken.
        if ((n == 1 || (static_cast<unsigned char>(tail[0]) & 0xc0) != 0x80) && LeadingSpace(tail) == n)
            return n;
    }
    return 0;
}

std::string_view LStrip(std::string_view text_) {
    // Ends on an empty text too, for which LeadingSpace gives 0.
    while (const std::size_t n = LeadingSpace(text_))
        text_.remove_prefix(n);
    return text_;
}

std::string_view RStrip(std::string_view text_) {
    while (const std::size_t n = TrailingSpace(text_))
        text_.remove_suffix(n);
    return text_;
}

// A text without white space around it; nothing when none is left.
_LogValue Stripped(const std::string& text_) {
    // A text of nothing but blanks becomes none, which lets _SetUp treat a blank task name like
    // one not given.
    const std::string_view kept = RStrip(LStrip(text_));
    return kept.empty() ? _LogValue() : _LogValue(kept);
}

// The text of a block: every line begins with a tab.
std::string Indented(const std::string& text_) {
    // "a\nb" becomes "\ta\n\tb". A text ending in a line feed gets a last tab with nothing after
    // it, which _ToString removes with RStrip.
    std::string indented(_CommonDefines::_CHAR_SIGN_TAB);
    for (const char c : text_) {
        indented.push_back(c);
        if (c == _CommonDefines::_CHAR_SIGN_LF.front())
            indented.append(_CommonDefines::_CHAR_SIGN_TAB);
    }
    return indented;
}

}  // namespace

std::atomic<bool> _LogItem::bLHE_{true};
std::atomic<bool> _LogItem::bCOFE_{true};
// A set fits in one atomic word, so a single load never mixes switches from before and after an
// injection.
std::atomic<std::uint32_t> _LogItem::fmt_{kFwSwitchesAtLoad.bits()};
std::atomic<std::uint32_t> _LogItem::ufmt_{kUserSwitchesAtLoad.bits()};

// Starts on the shared empty record, so _GetData has a record to return before setup and the entry
// counts as invalid.
_LogItem::_LogItem() : data_(EmptyData()) {}

std::shared_ptr<_LogItem> _LogItem::Create(const _LogItemArgs& args_) {
    // The shared pointer must exist before _SetUp runs, since weak_from_this() yields nothing
    // without an owner.
    auto item = std::make_shared<_LogItem>();
    item->_SetUp(args_);
    return item;
}

std::shared_ptr<const _LogItem::_Data> _LogItem::_GetData() const {
    // Held only while the pointer is copied; the copy keeps the old record alive for its reader
    // after a writer has replaced it.
    std::lock_guard lock(mtx_);
    return data_;
}

void _LogItem::_Publish(std::shared_ptr<const _Data> data_) {
    std::shared_ptr<const _Data> previous;  // released after the lock: it may hold the last packet reference
    std::lock_guard lock(mtx_);             // and values of the host
    previous = std::exchange(this->data_, std::move(data_));
}

// ---- Construction.

void _LogItem::_SetUp(const _LogItemArgs& args_) {
    // Leaves the empty record in place: the entry stays invalid and nothing is reported.
    if (args_.doSkipSetup)
        return;
    // A clone source takes precedence over the other arguments, so a missing log type is not
    // reported here.
    if (!std::holds_alternative<std::monostate>(args_.cloneby)) {
        CloneFrom(args_.cloneby);
        return;
    }
    if (!args_.logType) {
        // Cleans up before reporting, because the report may leave by an exception and nothing
        // after it would run.
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00434);
        return;
    }
    const _ELogType t = *args_.logType;
    _LogValue taskName;
    if (const std::string* name = args_.taskName.text()) {
        taskName = Stripped(*name);
    } else if (!args_.taskName.isNone()) {
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00435);
        return;
    }
    auto d = std::make_shared<_Data>();
    // The thread's name is taken now, also where the header is not to show it yet, so
    // that a header formatted on another thread never shows that thread.
    const bool bNoTaskName = args_.bXTaskTask.has_value() && !*args_.bXTaskTask;
    // Only an explicit false in bXTaskTask suppresses the name; when it is absent, the thread's
    // name is taken.
    if (taskName.isNone() && !bNoTaskName) {
        _LogValue threadName = _CurrentThreadName();
        // With the switch on, the thread's name becomes the task name and dtaskName() returns it.
        // Otherwise it goes to ctn, which only the headers read, for the case that the switch is
        // turned on later.
        if (_GetHeaderSwitches(IsFwApiLogType(t))[eTaskName])
            taskName = std::move(threadName);
        else
            d->ctn = std::move(threadName);
    }
    // Drops a name the caller passed as well, not just the thread's.
    if (bNoTaskName)
        taskName = {};
    const std::string* shortText = args_.shortMsg.text();
    // Free entries keep the white space around their short message; for other types it is
    // stripped.
    _LogValue shortMsg = shortText != nullptr && !IsFree(t) ? Stripped(*shortText) : args_.shortMsg;
    if (shortMsg.isNone())
        shortMsg = std::string(_CommonDefines::_STR_EMPTY);
    _LogValue taskID = args_.taskID;
    // An id that is no integer is silently dropped, whereas a task name that is no text rejects
    // the whole entry.
    if (!taskID.isNone() && !taskID.isInteger())
        taskID = {};

    d->t = t;
    d->ms = std::move(shortMsg);
    d->ml = args_.longMsg;
    d->tn = std::move(taskName);
    d->tid = std::move(taskID);
    d->tst = _LogUtil::_Now();
    // A placeholder until _Adapt stamps a real id; FullHeader compares against it and leaves it
    // out.
    d->uid = _LogUtil::GetInvalidUniqueID();
    d->xrn = args_.xrn;
    _EColorCode color = _EColorCode::NONE;
    if (IsError(t))
        color = _EColorCode::RED;
    else if (IsKPI(t))
        color = _EColorCode::BLUE;
    else if (IsWarning(t))
        color = IsUrgentWarning(t) ? _EColorCode::RED : _EColorCode::YELLOW;
    // Gives the packet shared access to this entry, which works only while a shared pointer
    // already owns it.
    std::shared_ptr<_IRDLogRP> self = weak_from_this().lock();
    assert(self && "a log entry is set up while a shared pointer owns it");
    d->lr = std::make_shared<_LogPacket>(std::move(self), color, ToLRLogType(t));
    // Published last, so no reader sees a partly filled record and a failure before this point
    // leaves the previous one in place.
    _Publish(std::move(d));
}

void _LogItem::CloneFrom(const std::variant<std::monostate, std::shared_ptr<const _LogItem>, _NotALogItem>& source_) {
    if (std::holds_alternative<_NotALogItem>(source_)) {
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00433);
        return;
    }
    // _SetUp has ruled out the empty alternative before calling; std::get would throw on it.
    const auto& source = std::get<std::shared_ptr<const _LogItem>>(source_);
    // A null or invalid source is not reported: this entry keeps the record it has, which for a
    // new entry is the empty one.
    if (!source || !source->isValid())
        return;
    // A later _Adapt on either entry copies the record first, so the other one does not change.
    // The shared packet was built with a pointer to the entry that was set up, not to the clone.
    _Publish(source->_GetData());  // the record is immutable: the clone shares it, packet included
}

// ---- Queries.

std::optional<_ELogType> _LogItem::_logTypeGrpID() const {
    // An invalid entry has no group, so comparisons such as isKPI() and isWarning() are false for
    // it.
    const std::optional<_ELogType> t = _GetData()->t;
    return t ? std::optional(LogTypeGroup(*t)) : std::nullopt;
}

bool _LogItem::isFwApiLog() const {
    const std::optional<_ELogType> t = _GetData()->t;
    return t && IsFwApiLogType(*t);
}

bool _LogItem::isError() const {
    const std::optional<_ELogType> g = _logTypeGrpID();
    return g && IsError(*g);
}

_LogValue _LogItem::message() const {
    const std::shared_ptr<const _Data> d = _GetData();
    return d->ms.isNone() ? d->ml : d->ms;
}

std::optional<std::string> _LogItem::fileName() const {
    const std::string* path = _GetData()->fp.text();
    if (path == nullptr)
        return std::nullopt;
    namespace fs = std::filesystem;
    std::error_code ec;
    // weakly_canonical accepts a path that does not exist in full and resolves links, so the name
    // may differ from the last part of the stored path.
    fs::path canonical = fs::weakly_canonical(fs::absolute(*path, ec), ec);
    return (ec ? fs::path(*path) : canonical).filename().string();
}

bool _LogItem::IsMyTaskError(const _LogValue& myTID_) const {
    // A caller without an id matches nothing, so an error logged without a task id is not taken
    // for the caller's own.
    if (!isError() || myTID_.isNone())
        return false;
    return myTID_ == dtaskUID();
}

std::string _LogItem::TimestampOf(const _Data& d_) {
    if (!d_.tst)
        return _LogText(_EFwPhraseID::eTimeKit_GetTimeStamp_FmrStr_01).value_or(std::string());
    return _LogUtil::GetLogTimestamp(*d_.tst);
}

// ---- Protected operations.

std::shared_ptr<_LogItem> _LogItem::Clone() {
    // An override that answers null still fills the optional: that null is returned and _Clone is
    // not tried.
    if (std::optional<std::shared_ptr<_LogItem>> viaFace = _RunCloneOverride(_PyFaceLink()))
        return std::move(*viaFace);
    return _Clone();
}

std::shared_ptr<_LogItem> _LogItem::_Clone() {
    vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00038);
    return nullptr;
}

// Plain entries ignore the permission; a derived class or a Python subclass can act on it.
void _LogItem::_SetCleanUpPermission(bool) {}

void _LogItem::_Adapt(const _LogItemAdaptation& adaptation_) {
    const auto& a = adaptation_;
    // When only the clean-up permission is given, the record is neither copied nor replaced.
    const bool changesFields = a.logType || !a.shortMsg.isNone() || !a.uniqueID.isNone() || a.eTaskExecPhaseID ||
                               !a.taskName.isNone() || !a.taskID.isNone();
    if (changesFields) {
        std::shared_ptr<const _Data> previous;  // released after the lock: it may hold values of the host
        // Copy and swap share one lock, so if one thread stamps the unique id while another stamps
        // the task id, both survive. _Publish cannot be called in here: it locks the same mutex,
        // which is not recursive.
        std::lock_guard lock(mtx_);             // writers replace the record one at a time
        auto d = std::make_shared<_Data>(*data_);
        if (a.logType)
            d->t = a.logType;
        if (!a.shortMsg.isNone())
            d->ms = a.shortMsg;
        if (!a.uniqueID.isNone())
            d->uid = a.uniqueID;
        if (a.eTaskExecPhaseID)
            d->xph = a.eTaskExecPhaseID;
        if (!a.taskName.isNone())
            d->tn = a.taskName;
        if (!a.taskID.isNone())
            d->tid = a.taskID;
        previous = std::exchange(data_, std::move(d));
    }
    // Runs after the lock is released, so an override can read this entry without blocking on
    // mtx_.
    if (a.bCleanupPermitted && !_RunSetCleanUpPermissionOverride(_PyFaceLink(), *a.bCleanupPermitted))
        _SetCleanUpPermission(*a.bCleanupPermitted);
}

void _LogItem::_CleanUp() {
    // Readers that already hold the old record finish with it undisturbed.
    _Publish(EmptyData());
}

// ---- Class-level configuration.

void _LogItem::_ClsDepInjection(_EDepInjCmd, const _LogHeaderInjection& injection_) noexcept {
    const auto& in = injection_;
    if (in.bHLMode) {
        bLHE_.store(*in.bHLMode, std::memory_order_relaxed);
        return;
    }
    std::atomic<std::uint32_t>& set = in.bUserFmt ? ufmt_ : fmt_;
    // With the bits at 0xFFF, the default injection clears the task name and the task id (bits 2
    // and 3) and keeps the three optional switches, giving 0xFF3.
    std::uint32_t bits = set.load(std::memory_order_relaxed);
    std::uint32_t next = 0;
    do {
        // Rebuilt on each round: a failed exchange loads the current word into bits, so optional
        // switches that another thread has just changed are not overwritten with old values.
        _LogHeaderSwitches s(bits);
        s.Set(eUniqueID, in.includeUniqueID);
        s.Set(eTimestamp, in.includeTimestamp);
        s.Set(eTaskName, in.includeTaskName);
        s.Set(eTaskID, in.includeTaskID);
        s.Set(eFuncName, in.includeFuncName);
        s.Set(eFileName, in.includeFileName);
        s.Set(eLineNo, in.includeLineNo);
        s.Set(eCallstack, in.includeCallstack);
        s.Set(eRaisedByInfo, in.includeRaisedByInfo);
        if (in.includeEuNum)
            s.Set(eEuNum, *in.includeEuNum);
        if (in.includeErrImp)
            s.Set(eErrorImpact, *in.includeErrImp);
        if (in.includeExecPhase)
            s.Set(eTExecPhase, *in.includeExecPhase);
        next = s.bits();
    } while (!set.compare_exchange_weak(bits, next, std::memory_order_relaxed));
}

// ---- Header and text.

std::optional<std::string> _LogItem::GetHeader(const _Data& d_) const {
    if (!d_.t)
        return std::nullopt;
    const _ELogType t = *d_.t;
    const _ELogType g = LogTypeGroup(t);
    if (g == _ELogType::FREE)
        return std::nullopt;
    const bool bApi = IsFwApiLogType(t);
    // For an API type the name is looked up under the negated group value, so this relies on the
    // enum having a member there.
    std::string label =
        bApi ? std::string(_EnumName(static_cast<_ELogType>(-static_cast<int>(g)))) : CompactName(g);
    // The impact is written as at least three hexadecimal digits: a value of 26 appears as 01A.
    if (_GetHeaderSwitches(bApi)[eErrorImpact]) {
        if (const std::optional<_EErrorImpact> impact = errorImpact())
            label = Piece(_EFwPhraseID::eMisc_Shared_FmtStr_011, label, std::format("{:03X}", static_cast<int>(*impact)));
    }
    // Errors get the full header even while the compact format is on.
    if (IsError(g) || !_IsCompactOutputFormatEnabled())
        return FullHeader(d_, label);
    return CompactHeader(d_, label);
}

std::string _LogItem::FullHeader(const _Data& d_, const std::string& label_) const {
    using enum _EFwPhraseID;
    const int phase = d_.xph ? d_.xph->value : 0;
    const bool bFwPhase = phase == kXPhaseFwHandling || (phase >= kXPhaseRblFirst && phase <= kXPhaseRblLast);
    // The framework set applies only when the type is not an API one and the phase is 21 or from
    // 31 to 38. Phase 30, or no phase (taken as 0), selects the user set. GetHeader goes by the
    // type alone for the error impact, so one header can draw on both sets.
    const _LogHeaderSwitches s = _GetHeaderSwitches(IsFwApiLogType(*d_.t) || !bFwPhase);
    bool bUid = s[eUniqueID];
    const bool bStamp = s[eTimestamp];
    bool bName = s[eTaskName];
    bool bTid = s[eTaskID] && !d_.tid.isNone();
    // Falls back to the creating thread's name, never to that of the thread formatting the header.
    const _LogValue& name = d_.tn.isNone() ? d_.ctn : d_.tn;
    if (bName && name.isNone())
        bName = false;  // nothing to show: the entry was to have no task name
    const bool bFunc = s[eFuncName] && !d_.fn.isNone();
    const bool bFile = s[eFileName] && d_.fp.text() != nullptr;
    if (bUid && d_.uid == _LogValue(_LogUtil::GetInvalidUniqueID()))
        bUid = false;

    std::string res = bUid ? Piece(eMisc_Shared_FmtStr_010, d_.uid) : std::string();
    // The function and file flags count only in this choice between the short and the long form;
    // neither text goes into the header.
    if (!bStamp && !bName && !bTid && !bFunc && !bFile)
        return res + Piece(eMisc_Shared_FmtStr_010, label_);
    res += bStamp ? Piece(eMisc_Shared_FmtStr_020, TimestampOf(d_)) : std::string(_CommonDefines::_CHAR_SIGN_LEFT_SQUARED_BRACKET);
    const std::optional<std::string> code = _errorCode2String();
    res += code ? Piece(eMisc_Shared_FmtStr_021, label_, *code) : Piece(eMisc_Shared_FmtStr_022, label_);
    if (!bName && !bTid)
        return res;
    std::string task;
    if (bName)
        task += Piece(eMisc_Shared_FmtStr_006, name);
    if (bTid) {
        // The colon separates name and id, so it is left out when the id stands alone.
        if (bName)
            task += _CommonDefines::_CHAR_SIGN_COLON;
        task += Piece(eMisc_Shared_FmtStr_006, d_.tid);
    }
    if (s[eEuNum])
        task += d_.xrn.isNone() ? Piece(eMisc_Shared_FmtStr_018, std::string(_CommonDefines::_CHAR_SIGN_DASH))
                                : Piece(eMisc_Shared_FmtStr_018, d_.xrn);
    // Shown for errors only; an error without a recorded phase shows 0.
    if (s[eTExecPhase] && IsError(*d_.t))
        task += Piece(eMisc_Shared_FmtStr_019, phase);
    return res + Piece(eMisc_Shared_FmtStr_010, task);
}

std::string _LogItem::CompactHeader(const _Data& d_, const std::string& label_) const {
    using enum _EFwPhraseID;
    // Unlike FullHeader, picks the set by the type alone and ignores the execution phase.
    const _LogHeaderSwitches s = _GetHeaderSwitches(IsFwApiLogType(*d_.t));
    const bool bStamp = s[eTimestamp];
    const _LogValue& name = d_.tn.isNone() ? d_.ctn : d_.tn;
    const bool bName = s[eTaskName] && !name.isNone();
    if (!bStamp && !bName)
        return Piece(eMisc_Shared_FmtStr_010, label_);
    std::string res =
        bStamp ? Piece(eMisc_Shared_FmtStr_020, TimestampOf(d_)) : std::string(_CommonDefines::_CHAR_SIGN_LEFT_SQUARED_BRACKET);
    res += Piece(eMisc_Shared_FmtStr_022, label_);
    if (bName)
        res += Piece(eMisc_Shared_FmtStr_010, name);
    return res;
}

std::string _LogItem::_ToString() {
    using enum _EFwPhraseID;
    // One record serves the header and the message, so an _Adapt running meanwhile cannot mix old
    // and new fields in them.
    const std::shared_ptr<const _Data> d = _GetData();
    const std::optional<std::string> hdr = GetHeader(*d);
    std::string res = hdr.value_or(std::string());
    const bool bShort = !d->ms.isNone();
    const bool bLong = !d->ml.isNone();
    if (bShort && bLong)
        res += Piece(eMisc_Shared_FmtStr_017, d->ms, d->ml);
    else if (bShort || bLong)
        res += Piece(eMisc_Shared_FmtStr_016, bShort ? d->ms : d->ml);
    else if (hdr)
        res.append(_CommonDefines::_CHAR_SIGN_SPACE).append(_CommonDefines::_CHAR_SIGN_DASH);
    // Without a header the text must not begin with white space. For "  ab" the sizes are 4 and 2,
    // so two bytes go; leading blanks of a free entry's own message are lost here too.
    if (!hdr)
        res.erase(0, res.size() - LStrip(res).size());
    // The blocks below are for fatal entries; the virtual queries supply their content, and this
    // class's own versions return nothing.
    if (!d->t || LogTypeGroup(*d->t) != _ELogType::FTL)
        return res;
    const _LogHeaderSwitches s = _GetHeaderSwitches(IsFwApiLogType(*d->t));
    if (s[eCallstack]) {
        if (const std::optional<std::string> stack = callstack())
            res += Piece(eLogItem_ToString_01, std::string(RStrip(*stack)));
    }
    if (s[eRaisedByInfo]) {
        if (const _LogValue raisedBy = _causedBySystemException(); !raisedBy.isNone())
            res += Piece(eLogItem_ToString_02, std::string(RStrip(Indented(raisedBy.Formatted()))));
    }
    // Not governed by a header switch: a nested entry is shown whenever there is one.
    if (const _LogValue nested = _nestedLogXcp(); !nested.isNone())
        res += Piece(eLogItem_ToString_03, std::string(RStrip(Indented(nested.Formatted()))));
    return res;
}

}  // namespace velmor
