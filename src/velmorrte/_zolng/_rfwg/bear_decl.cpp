#include "velmorrte/_zolng/_rfwg/bear_decl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <algorithm>
#include <utility>

namespace velmor {
namespace {

constexpr char kDeclDash = _CommonDefines::_CHAR_SIGN_DASH[0];    // positional part - keyword part
constexpr char kDeclColon = _CommonDefines::_CHAR_SIGN_COLON[0];  // API name : implementation name
constexpr char kDeclSpace = _CommonDefines::_CHAR_SIGN_SPACE[0];  // between names and items
constexpr std::string_view kDeclUnderscore = _CommonDefines::_CHAR_SIGN_UNDERSCORE;  // every name's suffix
constexpr std::string_view kDeclSeparator = ", ";  // between the names of a signature text

// The pieces of text_ between the separators, empty ones included.
std::vector<std::string_view> DeclSplit(std::string_view text_, char separator_) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text_.find(separator_, start);
        pieces.push_back(text_.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// text_ with every separator_ preceded by the suffix, and the suffix appended: each
// name between separators ends with '_' ("a b" gives "a_ b_").
std::string DeclSuffixNames(std::string_view text_, char separator_) {
    std::string out;
    out.reserve(text_.size() * 2 + 1);
    for (const char c : text_) {
        if (c == separator_)
            out += kDeclUnderscore;
        out += c;
    }
    out += kDeclUnderscore;
    return out;
}

// The white space at which the host's str.split() cuts, for the ASCII range.
bool IsDeclSpace(char c_) {
    return c_ == ' ' || (c_ >= '\t' && c_ <= '\r') || (c_ >= '\x1c' && c_ <= '\x1f');
}

void AppendJoined(std::string& out_, const std::vector<std::string_view>& names_, std::string_view suffix_) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i > 0)
            out_ += kDeclSeparator;
        out_ += names_[i];
        out_ += suffix_;
    }
}

// Resets the builder mark however the build ends, and wakes the threads waiting for it.
class DeclBuildEnd {
public:
    DeclBuildEnd(std::mutex& mtx_, std::condition_variable& ended_, std::optional<std::thread::id>& builder_)
        : mtx_(mtx_), ended_(ended_), builder_(builder_) {}
    ~DeclBuildEnd() {
        {
            std::unique_lock lock = _LockDetached(mtx_);
            builder_.reset();
        }
        ended_.notify_all();
    }
    DeclBuildEnd(const DeclBuildEnd&) = delete;
    DeclBuildEnd& operator=(const DeclBuildEnd&) = delete;

private:
    std::mutex& mtx_;
    std::condition_variable& ended_;
    std::optional<std::thread::id>& builder_;
};

}  // namespace

_HCASD::_HCASD(_HAAA apiID_, std::optional<std::vector<std::string>> pp_, std::vector<_KWAM> kwm_,
               std::optional<std::string> xKey_)
    : id_(apiID_), pp_(std::move(pp_)), xk_(std::move(xKey_)) {
    if (!kwm_.empty())  // an empty map is stored as none
        this->kwm_ = std::move(kwm_);
}

const std::string* _HCASD::_HMGIK(std::string_view apiKey_) const noexcept {
    if (!kwm_)
        return nullptr;
    const auto found =
        std::find_if(kwm_->begin(), kwm_->end(), [&](const _KWAM& entry) { return entry.apiK == apiKey_; });
    return found == kwm_->end() ? nullptr : &found->implK;
}

std::string _HCASD::_hpSD(std::string_view kwMark_) const {
    std::string text(_HpKN(id_));
    text += _CommonDefines::_CHAR_SIGN_LEFT_PARANTHESIS;
    const bool bPositional = _hpAA() > 0;
    if (bPositional)
        AppendJoined(text, std::vector<std::string_view>(pp_->begin(), pp_->end()), {});
    if (_hpAA2() > 0) {
        if (bPositional)
            text += kDeclSeparator;
        std::vector<std::string_view> keys;
        for (const _KWAM& entry : *kwm_)
            keys.emplace_back(entry.apiK);
        AppendJoined(text, keys, kwMark_);
    }
    if (xk_) {
        if (bPositional || _hpAA2() > 0)
            text += kDeclSeparator;
        text += *xk_;
        text += kwMark_;
    }
    text += _CommonDefines::_CHAR_SIGN_RIGHT_PARANTHESIS;
    return text;
}

std::vector<std::string> _HCASD::_SplitPositional(std::string_view pp_) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < pp_.size()) {
        while (i < pp_.size() && IsDeclSpace(pp_[i]))
            ++i;
        const std::size_t start = i;
        while (i < pp_.size() && !IsDeclSpace(pp_[i]))
            ++i;
        if (i > start)
            names.emplace_back(pp_.substr(start, i - start));
    }
    return names;
}

_HCASDTable::_HCASDTable(_TextSource source_) : source_(std::move(source_)) {}

_HCASDTable& _HCASDTable::Process() {
    static _HCASDTable table([](_EFwPhraseID id_) { return _TextEngine::Process().GetText(id_); });
    return table;
}

_HCASDParsed _HCASDTable::_Parse(std::optional<std::string_view> text_) {
    if (!text_)
        return {_EHCASDFault::eNoText, {}};
    const std::vector<std::string_view> parts = DeclSplit(*text_, kDeclDash);
    if (parts.size() < 2)
        return {_EHCASDFault::eNoKeywordPart, {}};
    _HCASDParsed parsed;
    if (!parts[0].empty())
        parsed.parts.pp = DeclSuffixNames(parts[0], kDeclSpace);
    if (parts[1].empty())
        return parsed;
    // "a:b c:" becomes "a_:b_ c_:_": an empty implementation name turns into "_".
    std::string named;
    for (const char c : parts[1]) {
        if (c == kDeclColon || c == kDeclSpace)
            named += kDeclUnderscore;
        named += c;
    }
    named += kDeclUnderscore;
    for (const std::string_view item : DeclSplit(named, kDeclSpace)) {
        const std::vector<std::string_view> names = DeclSplit(item, kDeclColon);
        if (names.size() < 2)
            return {_EHCASDFault::eNoImplName, {}};
        parsed.parts.kwm.push_back({std::string(names[0]), std::string(names[1])});
    }
    if (parsed.parts.kwm.back().implK == kDeclUnderscore) {
        parsed.parts.xk = std::move(parsed.parts.kwm.back().apiK);
        parsed.parts.kwm.pop_back();
    }
    return parsed;
}

_HCASDParsed _HCASDTable::_HMGD(_EFwPhraseID txtID_) const {
    const std::optional<std::string> text = source_(txtID_);
    return _Parse(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

_EHCASDFault _HCASDTable::_BuildRows(std::unique_ptr<const _HCASDRows>& rows_) const {
    std::vector<_HCASD> rows;
    rows.reserve(_kHAAACount);
    for (std::size_t i = 0; i < _kHAAACount; ++i) {
        const _HAAA id = _HAAAAt(i);
        _HCASDParsed parsed = _HMGD(_HAAADeclTextID(id));  // a shared text is fetched for each of its ids
        if (parsed.fault != _EHCASDFault::eNone)
            return parsed.fault;
        rows.emplace_back(id, _HCASD::_SplitPositional(parsed.parts.pp), std::move(parsed.parts.kwm),
                          std::move(parsed.parts.xk));
    }
    rows_ = std::make_unique<const _HCASDRows>(std::move(rows));
    return _EHCASDFault::eNone;
}

_EHCASDFault _HCASDTable::_HMTE() {
    if (_Published() != nullptr)
        return _EHCASDFault::eNone;
    const std::thread::id self = std::this_thread::get_id();
    {
        _DetachScope detached;  // before locking: the builder may be waiting for the interpreter
        std::unique_lock lock(mtx_);
        if (builder_ == self)
            return _EHCASDFault::eBuildingHere;  // a text fetch came back here: waiting would never end
        buildEnded_.wait(lock, [&] { return !builder_; });
        if (_Published() != nullptr)
            return _EHCASDFault::eNone;
        builder_ = self;
    }
    const DeclBuildEnd buildEnd(mtx_, buildEnded_, builder_);
    std::unique_ptr<const _HCASDRows> rows;
    const _EHCASDFault fault = _BuildRows(rows);
    if (fault != _EHCASDFault::eNone)
        return fault;
    std::unique_lock lock = _LockDetached(mtx_);
    owned_ = std::move(rows);
    tbl_.store(owned_.get(), std::memory_order_release);
    return _EHCASDFault::eNone;
}

const _HCASDRows* _HCASDTable::_HMGT(_EHCASDFault* fault_) {
    if (const _HCASDRows* rows = _Published())
        return rows;
    *fault_ = _HMTE();
    return _Published();
}

}  // namespace velmor
