#pragma once
// The start-method policy: the start methods of child processes, the platform's default,
// and the process-wide record of the methods read from the host (first, previous,
// current, first concrete = fixed) with the change and fatal-error latches.
// Any thread; the record sits under one mutex that is never held while the host is
// asked or a report is made. Reading the host needs an attached thread; a failure of
// the host's facility throws nanobind::python_error.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The C++ values are the member order only: the Python class takes its values from the
// API's public enumeration when its module loads, and members cross by name.
#define VELMOR_PROCESS_START_METHOD_IDS(X) X(eSystemDefault, 0) X(eSpawn, 1) X(eFork, 2) X(eForkServer, 3)
VELMOR_ENUM_CLASS(_EProcessStartMethodID, int, VELMOR_PROCESS_START_METHOD_IDS)

// The member's name without its leading e, in lower case: the host's name of the method.
[[nodiscard]] std::string _StartMethodCompactName(_EProcessStartMethodID smID_);

// What the policy asks of its host: the interpreter's multiprocessing facility and the
// platform queries. Needs an attached thread.
class _MPHostFacility {
public:
    virtual ~_MPHostFacility() = default;
    // The method the host has fixed; with bAllowNone_ nothing while none is fixed, and
    // the host fixes none. An answer other than a text comes as "".
    [[nodiscard]] virtual std::optional<std::string> GetStartMethod(bool bAllowNone_) = 0;
    // The names of the methods the platform offers, in the host's order ("" for an
    // entry other than a text).
    [[nodiscard]] virtual std::vector<std::string> GetAllStartMethods() = 0;
    [[nodiscard]] virtual bool IsPlatformLinux() = 0;
    [[nodiscard]] virtual bool IsPyVersionSupportedFTPython() = 0;
    [[nodiscard]] virtual std::string GetPlatform() = 0;
};

// The interpreter's own facility (multiprocessing and _SystemInfo), asked anew each time.
[[nodiscard]] _MPHostFacility& _MPInterpreterHost();

// One record of read start methods over one host; the process keeps one
// (_MPLaunchPolicy), tests make their own over a double.
class _MPLaunchRecord {
public:
    explicit _MPLaunchRecord(_MPHostFacility& host_) : host_(host_) {}
    _MPLaunchRecord(const _MPLaunchRecord&) = delete;
    _MPLaunchRecord& operator=(const _MPLaunchRecord&) = delete;

    [[nodiscard]] bool IsCurrentStartMethod(_EProcessStartMethodID smID_) VELMOR_EXCLUDES(mtx_);
    // True when the method read differs from the fixed one, or when no method can be
    // read; the first change found latches (and, with bErrorJournalOnChange_, warns once).
    [[nodiscard]] bool IsStartMethodChanged(bool bErrorJournalOnChange_ = true) VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _EProcessStartMethodID GetSystemDefaultStartMethodID();
    [[nodiscard]] std::vector<std::string> GetDefinedStartMethdsNameList() VELMOR_EXCLUDES(mtx_);
    // Never eSystemDefault; nothing when no method can be read.
    [[nodiscard]] std::optional<_EProcessStartMethodID> GetCurrentStartMethodID() VELMOR_EXCLUDES(mtx_);
    // The member whose compact name is smName_ less surrounding blanks; nothing for a
    // blank name, nothing after a warning for an unknown one.
    [[nodiscard]] std::optional<_EProcessStartMethodID> MapStartMethodToID(std::string_view smName_) VELMOR_EXCLUDES(mtx_);
    // The record as text; nothing once the fatal-error latch is set.
    [[nodiscard]] std::optional<std::string> ToString() VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool IsEncounteredFatalError() VELMOR_EXCLUDES(mtx_);

private:
    // Reads the host's method (eSystemDefault while none is fixed) and records it.
    [[nodiscard]] std::optional<_EProcessStartMethodID> FetchCurrentStartMethodID() VELMOR_EXCLUDES(mtx_);

    _MPHostFacility& host_;  // outlives the record; called without the lock
    std::mutex mtx_;         // guards the members below
    std::optional<_EProcessStartMethodID> initSmID_ VELMOR_GUARDED_BY(mtx_);
    std::optional<_EProcessStartMethodID> curSmID_ VELMOR_GUARDED_BY(mtx_);
    std::optional<_EProcessStartMethodID> prvSmID_ VELMOR_GUARDED_BY(mtx_);
    std::optional<_EProcessStartMethodID> fixedSmID_ VELMOR_GUARDED_BY(mtx_);  // never eSystemDefault; set once
    bool bFatalError_ VELMOR_GUARDED_BY(mtx_) = false;                          // only goes to true
    bool bSmChangeDetected_ VELMOR_GUARDED_BY(mtx_) = false;                    // only goes to true
};

// The policy of the process: one record over the interpreter's host, kept for the
// process's life and never reset.
class _MPLaunchPolicy {
public:
    _MPLaunchPolicy() = delete;

    [[nodiscard]] static bool _IsCurrentStartMethod(_EProcessStartMethodID smID_) {
        return Record().IsCurrentStartMethod(smID_);
    }
    [[nodiscard]] static bool _IsStartMethodChanged(bool bErrorJournalOnChange_ = true) {
        return Record().IsStartMethodChanged(bErrorJournalOnChange_);
    }
    [[nodiscard]] static _EProcessStartMethodID _GetSystemDefaultStartMethodID() {
        return Record().GetSystemDefaultStartMethodID();
    }
    [[nodiscard]] static std::vector<std::string> _GetDefinedStartMethdsNameList() {
        return Record().GetDefinedStartMethdsNameList();
    }
    [[nodiscard]] static std::optional<_EProcessStartMethodID> _GetCurrentStartMethodID() {
        return Record().GetCurrentStartMethodID();
    }
    [[nodiscard]] static std::optional<_EProcessStartMethodID> _MapStartMethodToID(std::string_view smName_) {
        return Record().MapStartMethodToID(smName_);
    }
    [[nodiscard]] static std::optional<std::string> _ToString() { return Record().ToString(); }

private:
    [[nodiscard]] static _MPLaunchRecord& Record();
};

}  // namespace velmor
