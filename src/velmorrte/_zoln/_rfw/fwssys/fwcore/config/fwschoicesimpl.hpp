#pragma once
// The start options of one framework start: the start call's option strings, cleaned
// and parsed with the host's argument parser, answered through read-only queries. The
// option table, the shared argument reader and its usage text are built by the first
// construction that can build them and kept for the life of the process.
// An object is built on one thread (parsing needs an attached thread); afterwards its
// queries and its owner's release may come from any thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmor {

#define VELMOR_FW_START_OPTION_IDS(X)                                                                         \
    X(eUserLogLevel, 0) X(eFwLogLevel, 1) X(eDisableLogTimestamp, 2) X(eDisableLogHighlighting, 3)           \
    X(eDisableLogCallstack, 4) X(eSuppressStartPreamble, 5)
VELMOR_ENUM_CLASS(_EFwStartOptionID, int, VELMOR_FW_START_OPTION_IDS)

inline constexpr std::size_t kFwStartOptionCount = std::size(_EnumTable<_EFwStartOptionID>::entries);

// The description of one start option: its option string, help text, default (none,
// a switch's Boolean or a level word), whether it is supported, and its permitted values.
class _FwStartOptionSpec {
public:
    using Default = std::variant<std::monostate, bool, std::string>;

    _FwStartOptionSpec(std::string name_, Default default_, std::string help_, bool bSupported_ = true)
        : n_(std::move(name_)), h_(std::move(help_)), d_(std::move(default_)), bS_(bSupported_) {}

    [[nodiscard]] bool isSupported() const noexcept { return bS_; }
    [[nodiscard]] const std::string& optionName() const noexcept { return n_; }
    [[nodiscard]] const std::string& optionHelp() const noexcept { return h_; }
    [[nodiscard]] const Default& optionDefault() const noexcept { return d_; }
    [[nodiscard]] const std::optional<std::vector<std::string>>& optionChoices() const noexcept { return c_; }
    void SetOptionChoices(std::vector<std::string> choices_) { c_ = std::move(choices_); }

private:
    std::string n_;
    std::string h_;
    Default d_;
    bool bS_;
    std::optional<std::vector<std::string>> c_;
};

// The option table: one record per option id, in id order, the option strings by id,
// and the option strings of the unsupported options (none when every one is supported).
struct _FwStartOptionTable {
    std::vector<std::string> names;
    std::vector<_FwStartOptionSpec> specs;
    std::optional<std::vector<std::string>> unsupported;
};

// The parsed values, read under the destinations the parser derives from the option strings.
struct _FwStartOptionValues {
    std::optional<std::string> userLogLevel;  // as parsed: a word, not decoded
    std::optional<std::string> fwLogLevel;
    bool bDisableLogTimestamp = false;
    bool bDisableLogHighlighting = false;
    bool bDisableLogCallstack = false;
    bool bSuppressStartPreamble = false;
};

class _FwSChoicesImpl : public _ProtAbsSlotsObject {
public:
    explicit _FwSChoicesImpl(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}
    ~_FwSChoicesImpl() override;

    // A new object over startOptions_ (a list of str, or None), valid or already
    // released by its own pass after its failure was reported. Needs an attached thread;
    // an exception of the host's parser other than an ordinary one propagates.
    [[nodiscard]] static std::shared_ptr<_FwSChoicesImpl> Create(long long ppass_, const _FwStartupRules* startupPolicy_,
                                                                 nanobind::handle startOptions_);
    // The construction steps after the object base: builds what the process lacks,
    // cleans and parses the list. False: failed, reported and released.
    [[nodiscard]] bool _Setup(const _FwStartupRules* startupPolicy_, nanobind::handle startOptions_);

    // Whether startOptions_ is None or a list, the kinds a start takes; any other kind
    // is reported as the application's misuse (UE_00188). Needs an attached thread.
    [[nodiscard]] static bool _IsStartOptionsKind(nanobind::handle startOptions_);
    // The option table, built first when it does not exist and startupPolicy_ allows it
    // (valid rules); null after reporting FE_LCSF_009 when it cannot be built.
    [[nodiscard]] static const _FwStartOptionTable* _GetOptionsSpecTable(const _FwStartupRules* startupPolicy_ = nullptr);
    // The record of optID_; null when there is no table (which is then reported as above).
    [[nodiscard]] static const _FwStartOptionSpec* _GetOptionSpec(_EFwStartOptionID optID_);
    [[nodiscard]] static std::optional<std::string> _GetUsage();
    [[nodiscard]] static std::optional<std::vector<std::string>> _GetUnsupportedOptionsNameList();
    // The shared argument reader, or None before one was built. Needs an attached thread.
    [[nodiscard]] static nanobind::object _GetParser();

    [[nodiscard]] bool _isValid() const VELMOR_EXCLUDES(mtx_);
    // Why the options were refused, in the parser's words where it gave some; none while
    // they were not.
    [[nodiscard]] std::optional<std::string> _refusal() const VELMOR_EXCLUDES(mtx_);
    // Whether lines printed before startOptions_ are parsed may carry colour codes: the
    // console is a terminal and the options do not disable highlighting. Needs an
    // attached thread.
    [[nodiscard]] static bool _IsHighlightingBeforeParse(nanobind::handle startOptions_);
    [[nodiscard]] bool _isLogTimestampDisabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isLogHighlightingDisabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isLogCallstackDisabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isSuppressStartPreambleEnabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] static constexpr bool _isUserSuppressFwWarningsEnabled() noexcept { return false; }
    [[nodiscard]] std::optional<std::string> _userLogLevel() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<std::string> _fwLogLevel() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] static constexpr bool _isReleaseModeEnabled() noexcept { return true; }
    [[nodiscard]] std::optional<std::vector<std::string>> _fwStartOptionsList() const VELMOR_EXCLUDES(mtx_);
    // The stored list itself, or None: the owner's release empties it in place. Needs an attached thread.
    [[nodiscard]] nanobind::object _fwStartOptionsListObject() const VELMOR_EXCLUDES(mtx_);

    // Whether the framework level encloses loglevl_ (none: not a level, which never is).
    [[nodiscard]] bool _IsFwLogLevelEnabled(std::optional<_ELogLevel> loglevl_) const;
    // Whether the framework level leaves warnings out; false while invalid.
    [[nodiscard]] bool _IsSilentFwLogLevel() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    [[nodiscard]] std::optional<_FwStartOptionValues> _Values() const VELMOR_EXCLUDES(mtx_);

    mutable std::mutex mtx_;  // guards the members below; nothing calls the host under it
    PyObject* ao_ VELMOR_GUARDED_BY(mtx_) = nullptr;  // owned: the cleaned list as handed out
    std::optional<std::vector<std::string>> aoText_ VELMOR_GUARDED_BY(mtx_);
    std::optional<_FwStartOptionValues> pns_ VELMOR_GUARDED_BY(mtx_);
    std::optional<std::string> refusal_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
