#pragma once
// _CoreThreadProfile: the validated, freezable attribute set from which a thread-kind
// framework task is made: one driver (a host thread to enclose, with or without the
// connection of a synchronous application task; the connection of an asynchronous
// application task alone; or a thread target), with task name, rights, auto-start
// flag and call arguments. Constructed, validated and frozen on the creating thread,
// read afterwards; every function needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_profile.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace velmor {

// The thread profile's own attribute keys, fetched once.
struct _CoreThreadProfileKeys {
    std::string xtaskConn;
    std::string threadTarget;
};

// The constructor's parameters; a null handle or None counts as not given.
struct _CoreThreadProfileArgs {
    nanobind::handle utaskConn{};
    nanobind::handle taskName{};
    nanobind::handle enclHThrd{};
    nanobind::handle bASEnclHThrd{};
    nanobind::handle thrdTgtCIF{};
    nanobind::handle args{};
    nanobind::handle kwargs{};
    nanobind::handle tpAttrs{};
};

class _CoreThreadProfile : public _AbsFwProfile {
public:
    [[nodiscard]] static const _CoreThreadProfileKeys& _ThreadKeys();

    // A new profile with its Python face, constructed from args_; callers test isValid.
    [[nodiscard]] static nanobind::object _Create(const _CoreThreadProfileArgs& args_);
    // The construction, on the instance self_ that carries this object. A profile not
    // valid afterwards is reported (UE_00098); bad-use reports may raise.
    void _Construct(nanobind::handle self_, const _CoreThreadProfileArgs& args_);
    // The profile of an application task's start: _Create with only its connection and
    // the thread its driver encloses (None: none) given, as the class called with these
    // two makes it, reports included.
    [[nodiscard]] static nanobind::object _CreateForXTask(nanobind::handle utaskConn_, nanobind::handle enclHThrd_);

    // ---- Queries: None (False) while the profile is not valid.
    [[nodiscard]] bool isEnclosingPyThread() const;
    [[nodiscard]] bool isEnclosingStartupThread() const;
    [[nodiscard]] nanobind::object isAutoStartEnclHThrdEnabled() const;
    [[nodiscard]] nanobind::object dtaskUID() const;
    [[nodiscard]] nanobind::object dtaskName() const;
    [[nodiscard]] nanobind::object taskRightsMask() const;
    [[nodiscard]] nanobind::object threadTarget() const;
    [[nodiscard]] nanobind::object utConn() const;
    [[nodiscard]] nanobind::object enclosedPyThread() const;
    [[nodiscard]] nanobind::object args() const;
    [[nodiscard]] nanobind::object kwargs() const;
    [[nodiscard]] bool _isDrivingXTaskTaskProfile() const { return !utConn().is_none(); }

    // Fixes the task id and name of a valid profile with exactly one kind of driver and
    // freezes it; false after the report otherwise.
    [[nodiscard]] bool Freeze(nanobind::handle thrdID_, nanobind::handle thrdName_);

    // ---- The attribute handlers; each answers whether the profile is valid after it.
    // The three drivers take only a fresh profile (eNone); a refused call leaves a
    // frozen profile frozen and turns a valid one invalid.
    [[nodiscard]] bool SetXTaskConn(nanobind::handle utaskConn_, nanobind::handle taskName_, nanobind::handle trMask_);
    [[nodiscard]] bool SetThreadTarget(nanobind::handle thrdTgtCIF_, nanobind::handle taskName_, nanobind::handle trMask_);
    // A null or None thread is refused as a thread of the wrong class.
    [[nodiscard]] bool SetEnclosedPyThread(nanobind::handle enclHThrd_, nanobind::handle utaskConn_,
                                           nanobind::handle taskName_, nanobind::handle trMask_,
                                           nanobind::handle bASEnclHThrd_);
    [[nodiscard]] bool SetArgs(nanobind::handle args_);
    [[nodiscard]] bool SetKwargs(nanobind::handle kwargs_);

    // The validation run of the constructor (self_: the carrying instance).
    void _Validate(nanobind::handle self_, nanobind::handle dictAttrs_);
    // Whether the thread and the connection may drive a task: a host thread; an attached
    // agent whose task has no message queue and runs synchronously exactly when a thread
    // is enclosed. True when neither is given.
    [[nodiscard]] static bool _ValidateUTaskConn(nanobind::handle enclHThrd_, nanobind::handle utConn_);

    void _CleanUp() override;  // arguments emptied, then the base's
    [[nodiscard]] std::string _ToString() override { return "_CoreThreadProfile"; }

private:
    // _Construct for _CreateForXTask's two values; false, having done nothing, while the
    // handler list in force is not the one this class made.
    [[nodiscard]] bool ConstructForXTask(nanobind::handle self_, nanobind::handle utaskConn_, nanobind::handle enclHThrd_);
    [[nodiscard]] nanobind::object Attr(const std::string& key_) const;
    // Stores the checked driver attributes and makes the profile valid.
    [[nodiscard]] bool Accept(std::initializer_list<std::pair<const std::string*, nanobind::handle>> attrs_);
};

// The thread profile a Python instance carries, or null.
[[nodiscard]] std::shared_ptr<_CoreThreadProfile> _CoreThreadProfileOf(nanobind::handle prf_) noexcept;
// The Python class; imports corethreadprf first when needed.
[[nodiscard]] nanobind::handle _CoreThreadProfileClass();
// Binds the class that the module corethreadprf created.
void _SetCoreThreadProfileClass(nanobind::handle cls_);

}  // namespace velmor
