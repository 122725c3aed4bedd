/*
 * Turns the start options a Python caller gives into a fixed set of log and preamble settings. An
 * option table and a Python argument reader are built once per process and published through
 * atomic pointers; instances then share them. _Setup makes sure both exist, cleans the caller's
 * list, parses it on the shared reader and stores list, texts and values together under mtx_. When
 * a step refuses, the instance releases itself, so it holds no values and its queries answer false
 * or nothing. The queries copy what they need under mtx_ and work on the copy.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwargreader.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/lcsetup_failure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/text_format.hpp"

#include <atomic>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

// The destinations the parser derives from the option strings, by option id.
constexpr const char* kDestinations[kFwStartOptionCount] = {"log_level",
                                                            "fw_log_level",
                                                            "disable_log_timestamp",
                                                            "disable_log_highlighting",
                                                            "disable_log_callstack",
                                                            "suppress_start_preamble"};

// One row per option, holding phrase ids only; BuildTable fetches the texts when the table is
// first needed. Whether defaultLevel is set decides the kind of option: a text default makes it
// take a value, its absence makes it a switch.
struct _OptionTexts {
    _EFwPhraseID name;
    _EFwPhraseID help;
    std::optional<_EFwPhraseID> defaultLevel;  // none: a switch, False by default
    std::optional<_EFwPhraseID> choices;
};

// The rows must stand in the order of _EFwStartOptionID, as must kDestinations: _GetOptionSpec
// uses the id as an index into the specs built from these rows, and ValuesOf uses it as an index
// into the destinations.
constexpr _OptionTexts kOptionTexts[kFwStartOptionCount] = {
    {_EFwPhraseID::eFwSChoicesImpl_ArgSpec_Name_UserLogLevel, _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Help_UserLogLevel,
     _EFwPhraseID::eMisc_LogLevel_Info, _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Choices_UserLogLevel},
    {_EFwPhraseID::eFwSChoicesImpl_ArgSpec_Name_FwLogLevel, _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Help_FwLogLevel,
     _EFwPhraseID::eMisc_LogLevel_Error, _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Choices_FwLogLevel},
    {_EFwPhraseID::eFwSChoicesImpl_ArgSpec_Name_DisableLogTimestamp,
     _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Help_DisableLogTimestamp, std::nullopt, std::nullopt},
    {_EFwPhraseID::eFwSChoicesImpl_ArgSpec_Name_DisableLogHighlighting,
     _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Help_DisableLogHighlighting, std::nullopt, std::nullopt},
    {_EFwPhraseID::eFwSChoicesImpl_ArgSpec_Name_DisableLogCallstack,
     _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Help_DisableLogCallstack, std::nullopt, std::nullopt},
    {_EFwPhraseID::eFwSChoicesImpl_ArgSpec_Name_SuppressStartPreamble,
     _EFwPhraseID::eFwSChoicesImpl_ArgSpec_Help_SuppressStartPreamble, std::nullopt, std::nullopt},
};

// The words of a text, split at runs of white space.
std::vector<std::string> Words(std::string_view text_) {
    std::vector<std::string> words;
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    std::size_t pos = text_.find_first_not_of(kSpace);
    // For "A  B\n" the first word is cut at 0 to 1, the search resumes at 3 and cuts 3 to 4, and
    // the trailing newline then gives npos, which ends the loop without an empty word. An empty or
    // blank text gives no words.
    while (pos != std::string_view::npos) {
        const std::size_t end = text_.find_first_of(kSpace, pos);
        words.emplace_back(text_.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        pos = end == std::string_view::npos ? end : text_.find_first_not_of(kSpace, end);
    }
    return words;
}

_FwStartOptionTable* BuildTable() {
    auto* table = new _FwStartOptionTable();
    for (const _OptionTexts& texts : kOptionTexts)
        table->names.push_back(_FwTDbCore::GetText(texts.name));
    for (std::size_t i = 0; i < kFwStartOptionCount; ++i) {
        const _OptionTexts& texts = kOptionTexts[i];
        // The alternative held here later selects the parser action: false becomes a store-true
        // switch in ActionOf, while a text becomes a plain store.
        _FwStartOptionSpec::Default value = false;
        if (texts.defaultLevel)
            value = _FwTDbCore::GetText(*texts.defaultLevel);
        table->specs.emplace_back(table->names[i], std::move(value), _FwTDbCore::GetText(texts.help), true);
    }
    for (std::size_t i = 0; i < kFwStartOptionCount; ++i) {
        if (kOptionTexts[i].choices)
            table->specs[i].SetOptionChoices(Words(_FwTDbCore::GetText(*kOptionTexts[i].choices)));
    }
    std::vector<std::string> unsupported;
    for (const _FwStartOptionSpec& spec : table->specs) {
        if (!spec.isSupported())
            unsupported.push_back(spec.optionName());
    }
    // The list stays unset when all options are supported, because BuildReader takes a set list as
    // the sign to extend the usage text.
    if (!unsupported.empty())
        table->unsupported = std::move(unsupported);
    return table;
}

// Built once and never freed: readers keep plain pointers for the life of the process.
std::atomic<const _FwStartOptionTable*> optionTable{nullptr};

// The shared reader and its usage, published together once.
struct _SharedReader {
    // Kept as a C++ string, so _GetUsage can answer without calling into Python.
    std::string usage;
    PyObject* parser;  // owned for the life of the process
};
std::atomic<const _SharedReader*> sharedReader{nullptr};

// The application's misuse of the start options: an error line of the API kind with
// its user error code.
void ReportMisuse(_EFwErrorCode errCode_, const std::string& msg_) {
    vlogapi::_XLogErrorEC(errCode_, msg_);
}

nb::object DefaultOf(const _FwStartOptionSpec::Default& default_) {
    if (const bool* flag = std::get_if<bool>(&default_))
        return nb::bool_(*flag);
    if (const std::string* text = std::get_if<std::string>(&default_))
        return nb::str(text->c_str(), text->size());
    return nb::none();
}

// A switch has to store the opposite of its default: default false gives store-true, default true
// gives store-false. A default that is no Boolean means the option takes a value.
_EFwPhraseID ActionOf(const _FwStartOptionSpec::Default& default_) {
    const bool* flag = std::get_if<bool>(&default_);
    if (flag == nullptr)
        return _EFwPhraseID::eMisc_PyParserArgAction_Store;
    return *flag ? _EFwPhraseID::eMisc_PyParserArgAction_StoreFalse : _EFwPhraseID::eMisc_PyParserArgAction_StoreTrue;
}

nb::object PyText(const std::string& text_) {
    return nb::str(text_.c_str(), text_.size());
}

// The shared reader, built from the table; null after reporting why it cannot be.
const _SharedReader* BuildReader() {
    // The acquire load pairs with the publishing exchange below, so a thread that sees the pointer
    // also sees the finished usage and parser.
    if (const _SharedReader* known = sharedReader.load(std::memory_order_acquire))
        return known;
    const std::optional<std::string> progName = _TextEngine::Process().GetText(_EFwPhraseID::eFwSChoicesImpl_ParserProgName);
    if (!progName) {
        _ReportLcSetupFailure(_EFwErrorCode::FE_LCSF_006);
        return nullptr;
    }
    // _Setup asks for the table with the startup policy before it comes here, so this call is
    // expected to find it already published.
    const _FwStartOptionTable* table = _FwSChoicesImpl::_GetOptionsSpecTable();
    if (table == nullptr)
        return nullptr;
    nb::dict readerKw;
    readerKw["argumentDefault_"] = nb::none();
    readerKw["bAddHelp_"] = false;
    // A bad option must not end the process: ParseOptions and Conclude read the outcome from the
    // reader's record and from what the parse raises.
    readerKw["bExitOnError_"] = false;
    nb::object reader =
        _PyChecked(PyObject_Call(_FwArgReaderClass().ptr(), nb::make_tuple(PyText(*progName)).ptr(), readerKw.ptr()));
    const std::shared_ptr<_FwArgReaderRecord> record = _FwArgReaderRecordOf(reader);
    // The reader is checked before it is published; one that starts with an error would make
    // ParseOptions turn down each later parse.
    if (!record || !record->isErrorFree()) {
        _ReportLcSetupFailure(_EFwErrorCode::FE_LCSF_008);
        return nullptr;
    }
    // The usage goes into log lines, whose colour the options decide: the host's parser
    // would colour it for a terminal whatever they say.
    if (nb::hasattr(reader, "color"))
        nb::setattr(reader, "color", nb::bool_(false));
    for (const _FwStartOptionSpec& spec : table->specs) {
        // No destination is passed, so the parser derives it from the option name, as
        // "--log-level" gives log_level. If an option's name text changes, kDestinations must
        // change with it, or ValuesOf will look up an attribute that does not exist.
        nb::dict kw;
        kw["action"] = PyText(_FwTDbCore::GetText(ActionOf(spec.optionDefault())));
        kw["default"] = DefaultOf(spec.optionDefault());
        kw["help"] = PyText(spec.optionHelp());
        if (const auto& choices = spec.optionChoices()) {
            nb::list words;
            for (const std::string& word : *choices)
                words.append(PyText(word));
            kw["choices"] = words;
        }
        (void)_PyChecked(PyObject_Call(reader.attr("add_argument").ptr(), nb::make_tuple(PyText(spec.optionName())).ptr(),
                                       kw.ptr()));
    }
    // Taken only after the options are added, so that the text covers them; it is then frozen for
    // the life of the process.
    std::string usage = _PyFormatted(reader.attr("GetUsage")());
    if (table->unsupported) {
        std::string names;
        // The separator goes before each name but the first: "x" and "y" give "x y".
        for (const std::string& name : *table->unsupported)
            names += (names.empty() ? "" : " ") + name;
        usage = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwSChoicesImpl_TID_094), usage, names);
    }
    // release() hands the reader's reference over to the struct, which from here on must either be
    // published or give it back.
    auto* made = new _SharedReader{std::move(usage), reader.release().ptr()};
    const _SharedReader* expected = nullptr;
    // Only one thread can replace the null pointer. For a loser, the exchange writes the winner's
    // pointer into expected, which is what gets returned after its own reader is dropped.
    if (sharedReader.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    Py_DECREF(made->parser);  // another thread published first: its reader stays
    delete made;
    return expected;
}

// The cleaned option list (each entry stripped, cut at the first comment entry), or
// None after reporting the misuse, which reason_ then names.
std::optional<nb::list> CleanOptions(nb::handle startOptions_, std::string& reason_) {
    // No options at all (None) is valid and gives this empty list, which is still parsed, so that
    // the defaults apply.
    nb::list cleaned;
    if (!_FwSChoicesImpl::_IsStartOptionsKind(startOptions_))
        return std::nullopt;
    if (startOptions_.is_none())
        return cleaned;
    const nb::object entries = _PyChecked(PySequence_List(startOptions_.ptr()));  // a snapshot: the caller's list stays as it is
    for (nb::handle entry : entries) {
        // An entry that is no string leaves stripped invalid and is refused in the same way as a
        // blank one. One bad entry refuses the whole list; nothing is skipped.
        nb::object stripped = PyUnicode_Check(entry.ptr()) ? entry.attr("strip")() : nb::object();
        if (!stripped.is_valid() || nb::len(stripped) == 0) {
            reason_ = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwSChoicesImpl_TID_098),
                                  _PyFormatted(nb::str(startOptions_)));
            ReportMisuse(_EFwErrorCode::UE_00189, reason_);
            return std::nullopt;
        }
        // [" a ", "b", "# c", 5] gives ["a", "b"]: the loop stops at the third entry, so what
        // follows it is not even checked for being text.
        if (_PyTruth(stripped.attr("startswith")("#")))
            break;  // a comment to the end of the options
        cleaned.append(stripped);
    }
    return cleaned;
}

// A missing attribute, None and a value that is not text all give nullopt, so the caller cannot
// tell them apart.
std::optional<std::string> TextAttr(nb::handle ns_, const char* name_) {
    nb::object value = nb::getattr(ns_, name_, nb::none());
    if (!PyUnicode_Check(value.ptr()))
        return std::nullopt;
    return _PyFormatted(value);
}

// A missing attribute counts as a switch that is off.
bool FlagAttr(nb::handle ns_, const char* name_) {
    return _PyTruth(nb::getattr(ns_, name_, nb::bool_(false)));
}

_FwStartOptionValues ValuesOf(nb::handle ns_) {
    using enum _EFwStartOptionID;
    const auto dest = [](_EFwStartOptionID id_) { return kDestinations[static_cast<int>(id_)]; };
    return {.userLogLevel = TextAttr(ns_, dest(eUserLogLevel)),
            .fwLogLevel = TextAttr(ns_, dest(eFwLogLevel)),
            .bDisableLogTimestamp = FlagAttr(ns_, dest(eDisableLogTimestamp)),
            .bDisableLogHighlighting = FlagAttr(ns_, dest(eDisableLogHighlighting)),
            .bDisableLogCallstack = FlagAttr(ns_, dest(eDisableLogCallstack)),
            .bSuppressStartPreamble = FlagAttr(ns_, dest(eSuppressStartPreamble))};
}

// Gives the arguments as a log line shows them: ["a", "b"] becomes "a b", and an empty list a
// dash, so the place in the message is never blank.
std::string ArgumentsText(const nb::list& cleaned_) {
    if (nb::len(cleaned_) == 0)
        return "-";
    return _PyFormatted(nb::str(" ").attr("join")(cleaned_));
}

// The parse's outcome is decided and reported whatever the parse raised, a refusal's
// reason kept in reason_ (the parser's own words where it gave some); afterwards the
// shared reader holds no error.
std::optional<_FwStartOptionValues> Conclude(_FwArgReaderRecord& record_, const nb::list& cleaned_, nb::object ns_,
                                             std::string& reason_) {
    // Both signs are needed: a namespace alone is not trusted while the record holds an error, and
    // a clean record alone says nothing when the parse raised.
    if (ns_.is_valid() && record_.isErrorFree())
        return ValuesOf(ns_);
    const std::string usage = _FwSChoicesImpl::_GetUsage().value_or(std::string());
    std::string message;
    // No namespace and no recorded error means the parse raised. reason_ then already holds the
    // exception's text if ParseOptions caught an ordinary one; otherwise the arguments stand in
    // for it.
    if (record_.isErrorFree()) {
        message = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwSChoicesImpl_TID_093), ArgumentsText(cleaned_), usage);
        if (reason_.empty())
            reason_ = ArgumentsText(cleaned_);
    } else {
        reason_ = record_.errorMessage().value_or(std::string());
        message = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwSChoicesImpl_TID_096), ArgumentsText(cleaned_),
                              reason_, usage);
        // The record belongs to the shared reader, and ParseOptions turns down a reader whose
        // record holds an error. Left uncleared, one bad option list would block the parses of
        // later instances.
        record_.ClearError();
    }
    ReportMisuse(_EFwErrorCode::UE_00191, message);
    return std::nullopt;
}

std::optional<_FwStartOptionValues> ParseOptions(const nb::list& cleaned_, std::string& reason_) {
    const nb::object reader = _FwSChoicesImpl::_GetParser();
    const std::shared_ptr<_FwArgReaderRecord> record = reader.is_none() ? nullptr : _FwArgReaderRecordOf(reader);
    if (!record || !record->isErrorFree())
        return std::nullopt;
    // The guard lasts until the function returns, so Conclude also reads and clears the record
    // before another thread can start its parse. It matters on free-threaded Python and does
    // nothing on builds with a global lock.
    nb::ft_object_guard guard(reader);  // one parse at a time on the shared reader: its record belongs to it
    nb::object ns;
    try {
        ns = _FwArgReaderParse(reader, cleaned_, nb::none());
    } catch (nb::python_error& e) {
        // Exceptions outside Exception, such as KeyboardInterrupt, must reach the caller. Conclude
        // still runs first, so the misuse is logged and the shared record is left without an
        // error.
        if (!e.matches(PyExc_Exception)) {
            (void)Conclude(*record, cleaned_, nb::object(), reason_);
            throw;
        }
        // An ordinary exception is not passed on: it is logged as UE_00190, and Conclude then adds
        // UE_00191, since ns is still invalid.
        reason_ = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwSChoicesImpl_TID_092), _PyFormatted(e.value()));
        ReportMisuse(_EFwErrorCode::UE_00190, reason_);
    }
    return Conclude(*record, cleaned_, ns, reason_);
}

}  // namespace

// After a clean-up ao_ is null and there is nothing to do. Otherwise only this object's reference
// is dropped; unlike _CleanUpByOwnerRequest, the list is not emptied for others who hold it.
_FwSChoicesImpl::~_FwSChoicesImpl() {
    if (ao_ == nullptr)
        return;
    _AttachScope attached;
    if (attached.canRun())
        Py_DECREF(ao_);  // without an interpreter the list goes with the process
}

// The setup's result is dropped on purpose: an instance comes back after a refusal too, and
// callers learn of it through _isValid and _refusal.
std::shared_ptr<_FwSChoicesImpl> _FwSChoicesImpl::Create(long long ppass_, const _FwStartupRules* startupPolicy_,
                                                         nb::handle startOptions_) {
    auto options = std::make_shared<_FwSChoicesImpl>(ppass_);
    (void)options->_Setup(startupPolicy_, startOptions_);
    return options;
}

bool _FwSChoicesImpl::_Setup(const _FwStartupRules* startupPolicy_, nb::handle startOptions_) {
    // The object releases itself with its own pass, then returns false so that callers can write
    // "return fail()".
    const auto fail = [this] {
        CleanUpByOwnerRequest(_myPPass());
        return false;
    };
    // The reader is published after the table, so its presence proves both. The startup policy
    // therefore matters only until the first successful build; later instances do not have it
    // examined.
    if (sharedReader.load(std::memory_order_acquire) == nullptr) {
        if (_GetOptionsSpecTable(startupPolicy_) == nullptr || BuildReader() == nullptr)
            return fail();
    }
    std::string reason;
    const auto refuse = [this, &fail, &reason] {
        // The release comes first and the lock second, because _CleanUpByOwnerRequest takes mtx_
        // itself. That clean-up leaves refusal_ alone, so the reason can be asked for afterwards.
        const bool bSetUp = fail();
        std::lock_guard lock(mtx_);
        refusal_ = std::move(reason);
        return bSetUp;
    };
    const std::optional<nb::list> cleaned = CleanOptions(startOptions_, reason);
    if (!cleaned)
        return refuse();
    std::optional<_FwStartOptionValues> values = ParseOptions(*cleaned, reason);
    if (!values)
        return refuse();
    // The texts are converted before the lock is taken, since the conversion calls into Python and
    // may raise; a failure here leaves the members untouched.
    std::vector<std::string> texts;
    for (nb::handle entry : *cleaned)
        texts.push_back(_PyFormatted(entry));
    // This extra reference is the one ao_ owns; the one in cleaned goes away when the function
    // returns.
    PyObject* list = cleaned->inc_ref().ptr();
    PyObject* replaced = nullptr;
    {
        // The three members change under one lock, so that no reader meets a list without its
        // values. pns_ is the one that makes _isValid true.
        std::lock_guard lock(mtx_);
        replaced = std::exchange(ao_, list);
        aoText_ = std::move(texts);
        pns_ = std::move(values);
    }
    // The old list is released only after the lock, so that no Python deallocation runs while mtx_
    // is held.
    Py_XDECREF(replaced);
    return true;
}

bool _FwSChoicesImpl::_IsStartOptionsKind(nb::handle startOptions_) {
    // Subclasses of list pass as well; a tuple or a single string is refused and reported with its
    // type's name.
    if (startOptions_.is_none() || PyList_Check(startOptions_.ptr()))
        return true;
    ReportMisuse(_EFwErrorCode::UE_00188, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwSChoicesImpl_TID_097),
                                                      _PyFormatted(startOptions_.type().attr("__name__"))));
    return false;
}

const _FwStartOptionTable* _FwSChoicesImpl::_GetOptionsSpecTable(const _FwStartupRules* startupPolicy_) {
    // Once a table is published it is returned whatever policy is given; the policy is needed only
    // for the first build.
    if (const _FwStartOptionTable* known = optionTable.load(std::memory_order_acquire))
        return known;
    if (startupPolicy_ == nullptr || !startupPolicy_->isValid()) {
        _ReportLcSetupFailure(_EFwErrorCode::FE_LCSF_009);
        return nullptr;
    }
    _FwStartOptionTable* made = BuildTable();  // texts are fetched outside any lock: a fetch may wait
    const _FwStartOptionTable* expected = nullptr;
    // Several threads may each build a table, but only the first is published. A loser can delete
    // its own at once, because no reader has ever seen that pointer.
    if (optionTable.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return expected;
}

const _FwStartOptionSpec* _FwSChoicesImpl::_GetOptionSpec(_EFwStartOptionID optID_) {
    const _FwStartOptionTable* table = _GetOptionsSpecTable();
    // A negative id turns into a huge unsigned index, so the one comparison with the size catches
    // ids out of range on both sides.
    const auto index = static_cast<std::size_t>(optID_);
    if (table == nullptr || index >= table->specs.size())
        return nullptr;
    return &table->specs[index];
}

std::optional<std::string> _FwSChoicesImpl::_GetUsage() {
    const _SharedReader* reader = sharedReader.load(std::memory_order_acquire);
    return reader != nullptr ? std::optional<std::string>(reader->usage) : std::nullopt;
}

// nullopt has two meanings here: no table has been built yet, or the table has no unsupported
// option.
std::optional<std::vector<std::string>> _FwSChoicesImpl::_GetUnsupportedOptionsNameList() {
    const _FwStartOptionTable* table = optionTable.load(std::memory_order_acquire);
    return table != nullptr ? table->unsupported : std::nullopt;
}

// The caller gets its own reference to the shared reader, not a copy; whoever parses with it must
// take the object guard as ParseOptions does.
nb::object _FwSChoicesImpl::_GetParser() {
    const _SharedReader* reader = sharedReader.load(std::memory_order_acquire);
    return reader != nullptr ? nb::borrow(reader->parser) : nb::none();
}

std::optional<_FwStartOptionValues> _FwSChoicesImpl::_Values() const {
    std::lock_guard lock(mtx_);
    return pns_;
}

bool _FwSChoicesImpl::_isValid() const {
    std::lock_guard lock(mtx_);
    return pns_.has_value();
}

std::optional<std::string> _FwSChoicesImpl::_refusal() const {
    std::lock_guard lock(mtx_);
    return refusal_;
}

// Answers before any values exist, so it works on the caller's raw list. The disabling option in
// the list settles it; otherwise highlighting depends on whether standard output is a terminal.
bool _FwSChoicesImpl::_IsHighlightingBeforeParse(nb::handle startOptions_) {
    if (PyList_Check(startOptions_.ptr())) {
        const std::string disable = _FwTDbCore::GetText(_EFwPhraseID::eFwSChoicesImpl_ArgSpec_Name_DisableLogHighlighting);
        for (nb::handle entry : startOptions_)
            if (PyUnicode_Check(entry.ptr()) && _PyFormatted(entry.attr("strip")()) == disable)
                return false;
    }
    try {
        const nb::object out = nb::module_::import_("sys").attr("stdout");
        // sys.stdout can be None in a process without a console, which counts as no terminal.
        return !out.is_none() && _PyTruth(out.attr("isatty")());
    } catch (const nb::python_error& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        return false;  // a stream that cannot tell is no terminal
    }
}

bool _FwSChoicesImpl::_isLogTimestampDisabled() const {
    const auto values = _Values();
    return values && values->bDisableLogTimestamp;
}

bool _FwSChoicesImpl::_isLogHighlightingDisabled() const {
    const auto values = _Values();
    return values && values->bDisableLogHighlighting;
}

bool _FwSChoicesImpl::_isLogCallstackDisabled() const {
    const auto values = _Values();
    return values && values->bDisableLogCallstack;
}

bool _FwSChoicesImpl::_isSuppressStartPreambleEnabled() const {
    const auto values = _Values();
    if (!values)
        return false;
    // The switch is not the only way to suppress the preamble: a framework log level that does not
    // let warnings through does so by itself.
    return _IsSilentFwLogLevel() || values->bSuppressStartPreamble;
}

std::optional<std::string> _FwSChoicesImpl::_userLogLevel() const {
    const auto values = _Values();
    return values ? values->userLogLevel : std::nullopt;
}

std::optional<std::string> _FwSChoicesImpl::_fwLogLevel() const {
    const auto values = _Values();
    return values ? values->fwLogLevel : std::nullopt;
}

std::optional<std::vector<std::string>> _FwSChoicesImpl::_fwStartOptionsList() const {
    std::lock_guard lock(mtx_);
    return aoText_;
}

// Hands out the stored list itself, so a holder sees it become empty when this object is cleaned
// up. _fwStartOptionsList gives an independent copy of the texts instead.
nb::object _FwSChoicesImpl::_fwStartOptionsListObject() const {
    std::lock_guard lock(mtx_);
    return ao_ != nullptr ? nb::borrow(ao_) : nb::none();
}

bool _FwSChoicesImpl::_IsFwLogLevelEnabled(std::optional<_ELogLevel> loglevl_) const {
    const std::optional<std::string> text = _fwLogLevel();
    const std::optional<_ELogLevel> level = text ? DecodeLogLevel(*text) : std::nullopt;
    // False if the stored level is missing or cannot be decoded, or if no level was asked about.
    return level && loglevl_ && IsEnclosing(*level, *loglevl_);
}

bool _FwSChoicesImpl::_IsSilentFwLogLevel() const {
    // Without the validity test a released or refused object would count as silent, since it has
    // no level to enable. For a valid object, a level that cannot be decoded does count as silent.
    return _isValid() && !_IsFwLogLevelEnabled(_ELogLevel::eWarning);
}

void _FwSChoicesImpl::_CleanUpByOwnerRequest() {
    PyObject* list = nullptr;
    {
        std::lock_guard lock(mtx_);
        // The list is taken out under the lock, so of two competing calls only one gets it; a
        // repeated call finds null and returns early.
        list = std::exchange(ao_, nullptr);
        aoText_.reset();
        pns_.reset();
    }
    if (list == nullptr)
        return;
    // Attaching may wait for the interpreter, so mtx_ is released before it. Waiting with the lock
    // held could deadlock with an attached thread that is blocked on mtx_ in one of the queries.
    _AttachScope attached;
    if (!attached.canRun())
        return;  // without an interpreter the list goes with the process
    // Emptied in place: whoever holds the list sees the options gone.
    if (PyList_SetSlice(list, 0, PY_SSIZE_T_MAX, nullptr) < 0)
        PyErr_Clear();  // best effort: a list cannot refuse to be emptied
    // Gives back the reference that _Setup took for ao_.
    Py_DECREF(list);
}

}  // namespace velmor
