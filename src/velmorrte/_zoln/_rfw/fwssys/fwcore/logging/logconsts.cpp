/*
 * Supplies the texts, labels, configuration and clock behind the logging vocabulary. A label asks
 * its fetch function for a text, by default _LogText, which goes through a process-wide cache to
 * the text engine, and falls back to the enumerator's name when there is none. The configuration
 * lives in one packed atomic word that constructors merge values into and copy as their snapshot.
 * Neither the cache nor the configuration takes a lock here; both rely on atomic exchanges.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <array>

namespace velmor {

std::atomic<long long> _LogUniqueID::nextUniqueID_{0};
std::atomic<_LogUtil::_Clock> _LogUtil::clockFn_{nullptr};

// ---- Texts.

namespace {

// Texts kept for the process, by id; an entry is written once and never freed.
std::array<std::atomic<const std::string*>, _kFwPhraseIdCount> keptTexts{};

// Gates both reading and filling the cache, so in any other store state the engine itself is
// asked.
bool StoreIsCreated(const _TextEngine& engine_) noexcept {
    return engine_.GetCreateStatus() == _ETextDBCreateStatus::eTDBCreated;
}

}  // namespace

// The view points either into a kept text, valid for the process, or into fetched_, valid only
// while the caller leaves that object alone. The id indexes the array unchecked, so it must be a
// real phrase id below _kFwPhraseIdCount.
std::optional<std::string_view> _LogTextView(_EFwPhraseID fwTxtID_, std::optional<std::string>& fetched_) {
    _TextEngine& engine = _TextEngine::Process();
    std::atomic<const std::string*>& kept = keptTexts[static_cast<std::size_t>(fwTxtID_)];
    if (StoreIsCreated(engine)) {
        if (const std::string* text = kept.load(std::memory_order_acquire))
            return *text;
    }
    fetched_ = engine.GetText(fwTxtID_);  // creates the store lazily while it is idle
    // An empty answer may stand for a missing or unreadable entry: only real texts are kept.
    if (!fetched_ || fetched_->empty() || !StoreIsCreated(engine) || !engine.IsTextAvailable(fwTxtID_))
        return fetched_;
    // Two threads may both get here for one id. The exchange fills only an empty slot, so the
    // loser deletes its own copy and a pointer already given to readers is never replaced. The
    // release half of the exchange pairs with the acquire load above, making the string's contents
    // visible along with its pointer.
    const auto* made = new std::string(*fetched_);
    const std::string* expected = nullptr;
    if (!kept.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        delete made;
    return fetched_;
}

// The view may refer to the local fetched, so the text is copied before that goes out of scope.
std::optional<std::string> _LogText(_EFwPhraseID fwTxtID_) {
    std::optional<std::string> fetched;
    const std::optional<std::string_view> text = _LogTextView(fwTxtID_, fetched);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// ---- Labels.

std::string CompactName(_ELogLevel level_, _LogTextFetch fetch_) {
    // Relies on the level phrases being consecutive and in level order: eFatal (0) gives
    // eELogLevel_Fatal itself, eWarning (2) the id two after it. Inserting or reordering phrases
    // or levels breaks this.
    const auto id = static_cast<_EFwPhraseID>(static_cast<int>(_EFwPhraseID::eELogLevel_Fatal) + static_cast<int>(level_));
    if (std::optional<std::string> text = fetch_(id))
        return std::move(*text);
    return std::string(_CompactName(level_));
}

// Matches against the labels fetch_ yields, so the accepted words change with the texts. Without a
// text for eError, both "error" and "ERROR" match its fallback "Error".
std::optional<_ELogLevel> DecodeLogLevel(std::string_view code_, _LogTextFetch fetch_) {
    const auto lower = [](std::string_view text_) {
        std::string lowered(text_);
        // Folds A to Z only, independent of the locale; other bytes, such as those of UTF-8
        // sequences, must match exactly.
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    };
    const std::string wanted = lower(code_);
    for (const _EnumEntry& entry : _EnumTable<_ELogLevel>::entries) {
        const auto level = static_cast<_ELogLevel>(entry.value);
        if (lower(CompactName(level, fetch_)) == wanted)
            return level;
    }
    return std::nullopt;
}

std::string CompactName(_ELogType t_, _LogTextFetch fetch_) {
    using enum _EFwPhraseID;
    std::optional<_EFwPhraseID> id;
    // Switching on the twin lets XERR (negative) share the case of ERR.
    switch (FwTwin(t_)) {
        case _ELogType::TRC: id = eELogType_TRC; break;
        case _ELogType::DBG: id = eELogType_DBG; break;
        case _ELogType::INF: id = eELogType_INF; break;
        case _ELogType::KPI: id = eELogType_KPI; break;
        case _ELogType::WNG:
        case _ELogType::WNG_URGENT: id = eELogType_WNG; break;
        case _ELogType::ERR: id = eELogType_ERR; break;
        case _ELogType::ERR_NSY: id = eELogType_ERR_NOT_SYET; break;
        case _ELogType::FTL: id = eELogType_FTL; break;
        case _ELogType::FTL_BU: id = eELogType_FTL_BAD_USE; break;
        case _ELogType::FTL_IE: id = eELogType_FTL_IMPL_ERR; break;
        case _ELogType::FTL_NIY: id = eELogType_FTL_NOT_IYET; break;
        case _ELogType::FTL_SOE: id = eELogType_FTL_SYS_OP_ERR; break;
        case _ELogType::FTL_SOX: id = eELogType_FTL_SYS_OP_XCP; break;
        case _ELogType::FTL_NERR: id = eELogType_FTL_NESTED_ERR; break;
        default: break;  // FREE has no text
    }
    if (id) {
        if (std::optional<std::string> text = fetch_(*id))
            return std::move(*text);
    }
    // Names t_ rather than its twin, so without a text XERR is labelled "XERR", not "ERR".
    return std::string(_EnumName(t_));
}

// ---- The logging configuration.

namespace {

// The four values and a mark of presence in one word, so each is read and written whole.
constexpr std::uint32_t kPresent = 1u << 8;

// Bit 0 is bRM, bit 1 bVSEM, bits 2 to 4 eLL, bits 5 to 7 eULL and bit 8 the mark. The defaults
// give 256 + 1 + 4 + 128 = 389. Levels must stay below 8 or they spill into the next field.
// Without the mark, two false flags with both levels eFatal would pack to 0, the cleaned-up state.
constexpr std::uint32_t Pack(const _LogConfig::_Values& v_) noexcept {
    return kPresent | (v_.bRM ? 1u : 0u) | (v_.bVSEM ? 2u : 0u) | (static_cast<std::uint32_t>(v_.eLL) << 2) |
           (static_cast<std::uint32_t>(v_.eULL) << 5);
}

// Does not look at the mark, so callers must know the word is present. For 389, (389 >> 2) & 7 is
// 1, eError, and (389 >> 5) & 7 is 4, eInfo.
constexpr _LogConfig::_Values Unpack(std::uint32_t word_) noexcept {
    return {.bRM = (word_ & 1u) != 0,
            .bVSEM = (word_ & 2u) != 0,
            .eLL = static_cast<_ELogLevel>((word_ >> 2) & 7u),
            .eULL = static_cast<_ELogLevel>((word_ >> 5) & 7u)};
}

// Takes a word already loaded, so the presence test and the value come from the same read even if
// CleanUp runs meanwhile.
template <class F>
std::optional<std::invoke_result_t<F, const _LogConfig::_Values&>> Field(std::uint32_t word_, F&& f_) noexcept {
    if ((word_ & kPresent) == 0)
        return std::nullopt;
    return f_(Unpack(word_));
}

}  // namespace

// Initialised at compile time, so a _LogConfig built during static initialisation already finds
// the defaults.
std::atomic<std::uint32_t> _LogConfig::current_{Pack(kDefaults)};

_LogConfig::_LogConfig(std::optional<bool> bRelMode_, std::optional<_ELogLevel> eLogLevel_,
                       std::optional<_ELogLevel> eUserLogLevel_, std::optional<bool> bVSEMode_) noexcept {
    std::uint32_t word = current_.load(std::memory_order_acquire);
    if (bRelMode_ || eLogLevel_ || eUserLogLevel_ || bVSEMode_) {
        // One step: values written by two threads at once are never half lost.
        std::uint32_t merged = 0;
        // A failed exchange reloads word, and the merge starts again from the newest values. If
        // one thread turns bRM off while another sets eLL, the later one keeps both changes.
        // Spurious failures of the weak form just cost another round.
        do {
            _Values v = Unpack(word);
            v.bRM = bRelMode_.value_or(v.bRM);
            v.bVSEM = bVSEMode_.value_or(v.bVSEM);
            v.eLL = eLogLevel_.value_or(v.eLL);
            v.eULL = eUserLogLevel_.value_or(v.eULL);
            merged = Pack(v);
        } while (!current_.compare_exchange_weak(word, merged, std::memory_order_acq_rel));
        // The snapshot takes the word this call wrote, not a second read that might include a
        // later writer's values.
        word = merged;
    }
    v_.store(word, std::memory_order_release);
}

std::optional<bool> _LogConfig::isReleaseModeEnabled() const noexcept {
    return Field(v_.load(std::memory_order_acquire), [](const _Values& v) { return v.bRM; });
}

std::optional<bool> _LogConfig::isVSystemExistEnabled() const noexcept {
    return Field(v_.load(std::memory_order_acquire), [](const _Values& v) { return v.bVSEM; });
}

std::optional<_ELogLevel> _LogConfig::logLevel() const noexcept {
    return Field(v_.load(std::memory_order_acquire), [](const _Values& v) { return v.eLL; });
}

std::optional<_ELogLevel> _LogConfig::userLogLevel() const noexcept {
    return Field(v_.load(std::memory_order_acquire), [](const _Values& v) { return v.eULL; });
}

void _LogConfig::CleanUp() noexcept {
    v_.store(0, std::memory_order_release);
}

// Unlike CleanUp this reaches the whole process, discarding values other instances wrote; their
// snapshots stay as they are.
void _LogConfig::_RestoreDefault() noexcept {
    v_.store(Pack(kDefaults), std::memory_order_release);
    current_.store(Pack(kDefaults), std::memory_order_release);
}

void _LogConfig::_DepInjection(_EDepInjCmd, std::optional<bool> bRelMode_, std::optional<_ELogLevel> eLogLevel_,
                               std::optional<_ELogLevel> eUserLogLevel_, std::optional<bool> bVSEMode_) noexcept {
    // Every value given is applied: levels without a release mode count as well.
    _LogConfig applied(bRelMode_, eLogLevel_, eUserLogLevel_, bVSEMode_);
    // The constructor has done the writing; this empties only the temporary snapshot.
    applied.CleanUp();
}

// Needs no presence test, since every write to current_ stores a word made by Pack.
_LogConfig::_Values _LogConfig::_Current() noexcept {
    return Unpack(current_.load(std::memory_order_acquire));
}

// ---- Log utilities.

std::chrono::system_clock::time_point _LogUtil::_Now() noexcept {
    // Loaded once, so a concurrent _SetClock(nullptr) cannot slip in between the test and the
    // call. A clock that throws ends the program, as this function is noexcept.
    const _Clock clock = clockFn_.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

// Adds no separator, so utcOffset_ has to bring its own sign or space.
std::string _LogUtil::GetLogTimestamp(const _TimeOfDay& fields_, std::string_view utcOffset_) {
    std::string text = _TimeOfDayText(fields_);
    text.append(utcOffset_);
    return text;
}

}  // namespace velmor
