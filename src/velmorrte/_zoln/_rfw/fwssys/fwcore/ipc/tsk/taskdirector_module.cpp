// The module taskdirector: the public face _TaskManager of the task manager, the class
// attribute _theTMgrImpl that reads the one published manager, and its accessors
// _TaskDirector() and _TTaskDirector(). Each public operation hands its arguments, the
// defaults filled in, to the protected operation of the same object and gives back its
// answer unchanged: it checks nothing, takes no lock and catches nothing.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>
#include <vector>

namespace nb = nanobind;

namespace {

using h = nb::handle;
using velmor::_ITTMgr;

velmor::_PyProcessRef managerClass;

// The published manager's face: the instance that carries it while one lives, else a new
// carrier.
nb::object TaskDirector() {
    const std::shared_ptr<_ITTMgr> mgr = velmor::_TTaskDirector();
    if (!mgr)
        return nb::none();
    if (PyObject* face = mgr->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const h cls = managerClass.Get();
    nb::object inst = cls.attr("__new__")(cls);
    velmor::_AttachCpp<_ITTMgr>(inst, mgr);
    return inst;
}

// ---- The argument table of the public operations.

enum class FaceDefault { eRequired, eNone, eFalse, eTrue };

struct FaceParam {
    const char* name;
    FaceDefault def;
    const char* implName = nullptr;  // the implementation's name when it differs
    bool bFixed = false;             // not a parameter of the face: always its default
};

struct FaceOp {
    const char* name;
    const char* impl;
    std::vector<FaceParam> params;
};

constexpr auto kReq = FaceDefault::eRequired;
constexpr auto kNone = FaceDefault::eNone;
constexpr auto kFalse = FaceDefault::eFalse;
constexpr auto kTrue = FaceDefault::eTrue;

const std::vector<FaceOp>& FaceOps() {
    static const std::vector<FaceOp> ops = {
        {"IsCurTask", "_IsCurTask", {{"taskID_", kReq}}},
        {"CreateTask",
         "_CreateTask",
         {{"fwtPrf_", kNone}, {"rbl_", kNone}, {"taskName_", kNone}, {"enclHThrd_", kNone}, {"rmask_", kNone},
          {"delayedStartMS_", kNone}, {"args_", kNone}, {"kwargs_", kNone}, {"tpAttrs_", kNone}, {"bStart_", kFalse},
          {"tskOpPCheck_", kNone}}},
        {"CreateThread",
         "_CreateThread",
         {{"fwthrdPrf_", kNone}, {"utaskConn_", kNone, "utConn_"}, {"taskName_", kNone}, {"enclHThrd_", kNone},
          {"bStart_", kNone}, {"thrdTgtCIF_", kNone}, {"args_", kNone}, {"kwargs_", kNone}, {"tpAttrs_", kNone},
          {"tskOpPCheck_", kNone}}},
        {"GetCurTaskEmblem", "_GetCurTaskEmblem", {}},
        {"GetTask", "_GetTask", {{"taskID_", kReq}, {"bDoWarn_", kTrue}}},
        {"GetTaskID", "_GetTaskID", {{"taskName_", kReq}}},
        {"GetTaskEmblem", "_GetTaskEmblem", {{"taskID_", kReq}, {"bDoWarn_", kTrue}}},
        {"GetTaskError", "_GetTaskError", {{"taskID_", kNone}}},
        {"StartTask", "_StartTask", {{"taskID_", kReq}, {"tskOpPCheck_", kNone}}},
        {"StopTask", "_StopTask", {{"taskID_", kReq}, {"bCancel_", kFalse}, {"bRemoveTask_", kTrue}, {"tskOpPCheck_", kNone}}},
        {"CancelTask",
         "_StopTask",
         {{"taskID_", kReq}, {"bCancel_", kTrue, nullptr, true}, {"bRemoveTask_", kTrue}, {"tskOpPCheck_", kNone}}},
        {"JoinTask", "_JoinTask", {{"taskID_", kReq}, {"timeout_", kNone}, {"tskOpPCheck_", kNone}}},
        {"SelfCheckTask", "_SelfCheckTask", {{"taskID_", kReq}}},
        {"StartUTask", "_StartUTask", {{"utConn_", kReq}, {"tskOpPCheck_", kNone}}},
        {"StopUTask",
         "_StopUTask",
         {{"utConn_", kReq}, {"bCancel_", kFalse}, {"bCleanupDriver_", kTrue}, {"tskOpPCheck_", kNone}}},
        {"JoinUTask", "_JoinUTask", {{"utConn_", kReq}, {"timeout_", kNone}, {"tskOpPCheck_", kNone}}},
    };
    return ops;
}

nb::object FaceDefaultValue(FaceDefault def_) {
    switch (def_) {
        case FaceDefault::eFalse: return nb::bool_(false);
        case FaceDefault::eTrue: return nb::bool_(true);
        default: return nb::none();
    }
}

[[noreturn]] void FaceArgError(const FaceOp& op_, const std::string& what_) {
    throw nb::type_error((std::string(op_.name) + "() " + what_).c_str());
}

// The arguments of a call of op_ as the implementation takes them, by name.
nb::dict FaceImplArgs(const FaceOp& op_, const nb::args& args_, const nb::kwargs& kwargs_) {
    nb::dict passed;
    std::size_t position = 0;
    std::size_t named = 0;
    for (const FaceParam& p : op_.params) {
        const char* implName = p.implName != nullptr ? p.implName : p.name;
        if (p.bFixed) {
            passed[implName] = FaceDefaultValue(p.def);
            continue;
        }
        const bool byName = kwargs_.contains(p.name);
        named += byName ? 1 : 0;
        if (position < args_.size()) {
            if (byName)
                FaceArgError(op_, std::string("got multiple values for argument '") + p.name + "'");
            passed[implName] = args_[position++];
        } else if (byName) {
            passed[implName] = kwargs_[p.name];
        } else if (p.def == FaceDefault::eRequired) {
            FaceArgError(op_, std::string("missing required argument '") + p.name + "'");
        } else {
            passed[implName] = FaceDefaultValue(p.def);
        }
    }
    if (position < args_.size())
        FaceArgError(op_, "takes " + std::to_string(position) + " positional arguments but " + std::to_string(args_.size()) +
                              " were given");
    if (named < kwargs_.size())
        FaceArgError(op_, "got an unexpected keyword argument");
    return passed;
}

nb::object FaceForward(const FaceOp& op_, h self_, const nb::args& args_, const nb::kwargs& kwargs_) {
    const nb::dict passed = FaceImplArgs(op_, args_, kwargs_);
    const nb::object impl = self_.attr(op_.impl);
    const nb::tuple none;
    return velmor::_PyChecked(PyObject_Call(impl.ptr(), none.ptr(), passed.ptr()));
}

// The emblem queries run once per message header: on a manager whose class does not
// override them in Python they go to the C++ object without a Python call.
std::shared_ptr<_ITTMgr> FaceDirectEmblems(h self_, const char* impl_) {
    std::shared_ptr<_ITTMgr> mgr = velmor::_CppOf<_ITTMgr>(self_);
    if (!mgr || velmor::_PyHasOverride(mgr->_PyFaceLink(), impl_))
        return nullptr;
    return mgr;
}

nb::object FaceEmblemCall(const FaceOp& op_, h self_, const nb::args& args_, const nb::kwargs& kwargs_) {
    const std::shared_ptr<_ITTMgr> mgr = FaceDirectEmblems(self_, op_.impl);
    // Only plain positional calls take the short way; the table sorts out the rest.
    const bool plain = mgr && kwargs_.size() == 0 && args_.size() <= op_.params.size() &&
                       args_.size() + 1 >= op_.params.size();
    if (!plain)
        return FaceForward(op_, self_, args_, kwargs_);
    if (op_.params.empty())
        return velmor::_PyTaskEmblemOf(mgr->GetCurTaskEmblem());
    const h taskID = args_[0];
    long long uid = 0;
    int overflow = 0;
    if (!PyLong_Check(taskID.ptr()) || (uid = PyLong_AsLongLongAndOverflow(taskID.ptr(), &overflow), overflow != 0))
        return nb::none();  // no task has such a UID
    return velmor::_PyTaskEmblemOf(mgr->GetTaskEmblem(uid, args_.size() < 2 || velmor::_PyTruth(args_[1])));
}

bool IsConnectionOp(std::string_view name_) {
    return name_ == "StartUTask" || name_ == "StopUTask" || name_ == "JoinUTask";
}

velmor::_PyAttrs FaceAttrs() {
    velmor::_PyAttrs attrs = {
        {"isTMgrAvailable", velmor::_PyProperty([](h self) -> nb::object { return self.attr("_isTMgrAvailable"); })},
    };
    for (const FaceOp& op : FaceOps()) {
        const bool emblem = std::string_view(op.name) == "GetCurTaskEmblem" || std::string_view(op.name) == "GetTaskEmblem";
        nb::object fn = velmor::_PyMethod(op.name, [&op, emblem](h self, nb::args args, nb::kwargs kwargs) -> nb::object {
            return emblem ? FaceEmblemCall(op, self, args, kwargs) : FaceForward(op, self, args, kwargs);
        });
        // A hook body: a connection starts, stops and joins its task without the face for a
        // class that keeps these.
        if (IsConnectionOp(op.name))
            velmor::_RegisterPyHookBody(fn);
        attrs.push_back({op.name, std::move(fn)});
    }
    return attrs;
}

// _TaskManager._theTMgrImpl: a class attribute that reads the one published reference.
nb::object FaceImplRef(h m_) {
    const nb::object cls = velmor::_MakePyClass(
        m_, {.name = "_TheTMgrImplRef",
             .bases = nb::tuple(),
             .attrs = {{"__get__", velmor::_PyMethod("__get__", [](h, h, h) { return TaskDirector(); }, nb::arg("instance").none(),
                                                     nb::arg("owner").none() = nb::none())}},
             .qualname = "_TaskManager._TheTMgrImplRef",
             .slots = nb::tuple()});
    return cls();
}

}  // namespace

VELMOR_MODULE(taskdirector, m) {
    using namespace velmor;
    _PyAttrs attrs = FaceAttrs();
    attrs.push_back({"_theTMgrImpl", FaceImplRef(m)});
    // No slot of its own: the implementation gets its carrier from its other base, and a
    // manager without a face of its own is handed out through the nested carrier class.
    const nb::object face =
        _MakePyClass(m, {.name = "_TaskManager", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs), .slots = nb::tuple()});
    (void)managerClass.BindOnce(
        _MakePyClass(m, {.name = "_Carrier", .bases = nb::make_tuple(face), .qualname = "_TaskManager._Carrier"}));
    nb::setattr(face, "_Carrier", managerClass.Get());
    // The implementation's face is of a class the framework picks at its start.
    constexpr const char* kDirectorDoc = "The running task manager (its implementation's face), or None before the framework runs.";
    m.def("_TaskDirector", &TaskDirector, nb::sig("def _TaskDirector() -> typing.Any"), kDirectorDoc);
    m.def("_TTaskDirector", &TaskDirector, nb::sig("def _TTaskDirector() -> typing.Any"), kDirectorDoc);
}
