#pragma once
// The API declarations: one signature per API id, parsed from its declaration text,
// and the process-wide table of them. Plain C++. A record never changes after
// construction; the table is built once, published whole, and only read afterwards,
// so any thread reads it without a lock.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zolng/_rfwg/bear_ids.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmor {

// A keyword as the front end passes it (apiK) and as the implementation receives it
// (implK); both end with '_'.
struct _KWAM {
    std::string apiK;
    std::string implK;
    bool operator==(const _KWAM&) const = default;
};

// The signature of one API: positional parameter names in order (none only for a
// record built without a positional part), the keyword map in declaration order (none
// when the API has no keyword parameters, never empty) and the extra keyword, under
// which a request passes a value that is no argument (an output list).
class _HCASD {
public:
    _HCASD(_HAAA apiID_, std::optional<std::vector<std::string>> pp_ = std::nullopt,
           std::vector<_KWAM> kwm_ = {}, std::optional<std::string> xKey_ = std::nullopt);

    [[nodiscard]] _HAAA _id() const noexcept { return id_; }
    [[nodiscard]] const std::optional<std::vector<std::string>>& _pp() const noexcept { return pp_; }
    [[nodiscard]] const std::optional<std::vector<_KWAM>>& _kwm() const noexcept { return kwm_; }
    [[nodiscard]] const std::optional<std::string>& _xk() const noexcept { return xk_; }

    // __hpAA, __hpAA2: the numbers of positional and of keyword parameters.
    [[nodiscard]] std::size_t _hpAA() const noexcept { return pp_ ? pp_->size() : 0; }
    [[nodiscard]] std::size_t _hpAA2() const noexcept { return kwm_ ? kwm_->size() : 0; }
    // __HMGIK: the implementation's name of the API keyword apiKey_; null when the
    // declaration has no such keyword.
    [[nodiscard]] const std::string* _HMGIK(std::string_view apiKey_) const noexcept;
    // __hpSD: the signature text for error messages, "N(a_, b_, c_M, x_M)" with M the
    // keyword mark.
    [[nodiscard]] std::string _hpSD(std::string_view kwMark_) const;

    // The positional part of a declaration split at runs of white space.
    [[nodiscard]] static std::vector<std::string> _SplitPositional(std::string_view pp_);

private:
    _HAAA id_;
    std::optional<std::vector<std::string>> pp_;
    std::optional<std::vector<_KWAM>> kwm_;
    std::optional<std::string> xk_;
};

// Why a declaration text did not parse, told as the host would have failed on it.
enum class _EHCASDFault {
    eNone,
    eNoText,          // no text at all: nothing to split (the host's AttributeError)
    eNoKeywordPart,   // no '-' (the empty text included): no keyword part (IndexError)
    eNoImplName,      // a keyword item without ':' (IndexError)
    eBuildingHere,    // the table was asked for while this thread is building it
};

// The declaration of every API id, indexed by its row in the id table.
class _HCASDRows {
public:
    explicit _HCASDRows(std::vector<_HCASD> rows_) : rows_(std::move(rows_)) {}
    [[nodiscard]] const _HCASD& operator[](_HAAA id_) const noexcept { return rows_[_HAAAIndex(id_)]; }
    [[nodiscard]] std::size_t size() const noexcept { return rows_.size(); }

private:
    std::vector<_HCASD> rows_;
};

// A declaration text parsed (__HMGD): the positional part as one string ("a_ b_"), the
// keyword map (empty when there are no items) and the extra keyword.
struct _HCASDParts {
    std::string pp;
    std::vector<_KWAM> kwm;
    std::optional<std::string> xk;
};

struct _HCASDParsed {
    _EHCASDFault fault = _EHCASDFault::eNone;
    _HCASDParts parts;
};

// The table of declarations over a source of declaration texts. The process's own
// reads the text database; tests make their own over texts of their choice.
// Built once, aside, and published only when every row parsed: a failed build
// publishes nothing and the next call builds again. A thread that asks while another
// builds waits for it, detached from the interpreter. No lock is held while texts are
// fetched, since the text database may print through the interpreter.
class _HCASDTable {
public:
    // The text of an id; none when there is none (outside release mode).
    using _TextSource = std::function<std::optional<std::string>(_EFwPhraseID)>;

    explicit _HCASDTable(_TextSource source_);
    static _HCASDTable& Process();

    // The text of an id from the table's source: the checks take their messages there too.
    [[nodiscard]] std::optional<std::string> _Text(_EFwPhraseID txtID_) const { return source_(txtID_); }
    // Fetches and parses one declaration text.
    [[nodiscard]] _HCASDParsed _HMGD(_EFwPhraseID txtID_) const;
    // __HMTE: builds the table unless it is built; the fault of the first failing row.
    [[nodiscard]] _EHCASDFault _HMTE() VELMOR_EXCLUDES(mtx_);
    // __HMGT: the table, building it first when needed; null with *fault_ set when
    // the build fails.
    [[nodiscard]] const _HCASDRows* _HMGT(_EHCASDFault* fault_) VELMOR_EXCLUDES(mtx_);
    // The published table, or null: never builds, never waits.
    [[nodiscard]] const _HCASDRows* _Published() const noexcept { return tbl_.load(std::memory_order_acquire); }

    // Parses a declaration text: the grammar "a b-c:d e:" with the names bare.
    [[nodiscard]] static _HCASDParsed _Parse(std::optional<std::string_view> text_);

private:
    [[nodiscard]] _EHCASDFault _BuildRows(std::unique_ptr<const _HCASDRows>& rows_) const;

    const _TextSource source_;  // fixed at construction: no lock
    std::atomic<const _HCASDRows*> tbl_{nullptr};  // set once, to the row set owned below
    std::mutex mtx_;  // guards the members below; never held while texts are fetched
    std::condition_variable buildEnded_;
    std::optional<std::thread::id> builder_ VELMOR_GUARDED_BY(mtx_);
    std::unique_ptr<const _HCASDRows> owned_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
