"""The task emblem as Python code sees it: the misc-info flags and their statics, the
validation chain, copies, the runtime ids, the text form, clean-up and the thirty
queries. Rows marked "mended" differ from the plain reading of the emblem's rules
where those rules store a wrong value."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem as E
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID, _ETaskRightFlag as R, _ETaskType as T
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _TaskKit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntFlag
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

M = E._EMiscInfo
BAD_USE = Code.FE_00103.toSInt  # the type checks' own report
NOT_IDENTIFIER = Code.FE_00089.toSInt  # the name check's own report


def make(**kw):
    args = dict(taskName_="Tsk", taskID_=1002, threadUID_=77, taskType_=T.eCoreTask)
    args.update(kw)
    return E(**args)


def test_misc_info_members_and_statics():
    assert issubclass(M, _FwIntFlag)
    assert [(name, m.value) for name, m in M.__members__.items()] == [
        ("ebfNone", 0), ("ebfEnclPyThrd", 1), ("ebfAutoEnclPyThrd", 2), ("ebfEnclStartupThrd", 4),
        ("ebfRcTask", 8), ("ebfExtQueueSupport", 16), ("ebfIntQueueSupport", 32)]
    assert M.DefaultMask() is M.ebfNone
    mask = M.AddInfoBitFlag(M.DefaultMask(), M.ebfRcTask)
    assert M.IsRcTask(mask) and not M.IsEnclosingPyThread(mask)
    assert M.IsSupportingExtQueue(M.ebfExtQueueSupport | M.ebfIntQueueSupport)
    assert M.IsSupportingIntQueue(M.ebfIntQueueSupport) and M.IsAutoEnclosed(M.ebfAutoEnclPyThrd)
    assert M.IsEnclosingStartupThread(M.ebfEnclStartupThrd)


# (keywords, valid, mask value, reported codes)
CHAIN = [
    pytest.param({}, True, 0, [], id="plain"),
    pytest.param(dict(taskID_="1002"), False, None, [BAD_USE], id="row1-id-not-int"),
    pytest.param(dict(taskName_="1abc"), False, None, [NOT_IDENTIFIER], id="row2-leading-digit"),
    pytest.param(dict(taskName_="a b"), False, None, [NOT_IDENTIFIER], id="row2-space"),
    pytest.param(dict(taskName_="a-b"), False, None, [NOT_IDENTIFIER], id="row2-dash"),
    pytest.param(dict(taskType_=311), False, None, [BAD_USE], id="row3-type-int"),
    pytest.param(dict(trMask_=0x4000), False, None, [BAD_USE], id="row4-rights-int"),
    pytest.param(dict(bEnclHThrd_=True), False, None, [Code.VFE_00252.toSInt], id="row5-no-native-id"),
    pytest.param(dict(bEnclHThrd_=True, threadNID_="x"), False, None, [BAD_USE], id="row5-native-id-not-int"),
    pytest.param(dict(bEnclHThrd_=True, bEnclSThrd_=True, bAEnclHThrd_=True, threadNID_=5), True, 7, [],
                 id="row5-all-enclosing"),
    pytest.param(dict(bEnclSThrd_=True), False, None, [Code.VFE_00253.toSInt], id="row6-startup-alone"),
    pytest.param(dict(bAEnclHThrd_=True), False, None, [Code.VFE_00253.toSInt], id="row6-auto-alone"),
    pytest.param(dict(taskType_=T.eCoreThread, bXQ_=True), False, None, [Code.VFE_00254.toSInt],
                 id="row7-thread-queue"),
    pytest.param(dict(taskType_=T.eCoreThread, bXQ_=True, bEnclHThrd_=True, threadNID_=5), True, 17, [],
                 id="row5-enclosed-thread-queue"),
    pytest.param(dict(taskType_=T.eCoreTask, bXQ_=True, bIQ_=True), True, 48, [], id="queues-core-task"),
    pytest.param(dict(taskType_=T.eFwHubTask, bXQ_=True, bIQ_=True), True, 48, [], id="queues-hub-task"),
    pytest.param(dict(taskType_=T.eXTaskTask, bXQ_=True, bIQ_=True), True, 48, [], id="queues-xtask"),
    pytest.param(dict(taskType_=T.eMainXTaskTask, bXQ_=True, bIQ_=True), True, 48, [], id="queues-main-xtask"),
    pytest.param(dict(bRcTask_=True), True, 0, [], id="rc-core-task-ignored"),
    pytest.param(dict(taskType_=T.eFwHubTask, bRcTask_=True), True, 0, [], id="rc-hub-task-ignored"),
    pytest.param(dict(taskType_=T.eXTaskTask, bRcTask_=True), True, 8, [], id="rc-xtask"),
    pytest.param(dict(taskType_=T.eMainXTaskTask, bRcTask_=True), True, 8, [], id="rc-main-xtask"),
    pytest.param(dict(taskType_=T.eXTaskThread, bRcTask_=True), True, 8, [], id="rc-xtask-thread"),
    pytest.param(dict(taskType_=T.eMainXTaskThread, bRcTask_=True), True, 8, [], id="rc-main-xtask-thread"),
    pytest.param(dict(taskType_=T.eXTaskTask, trMask_=R.eCoreTask), True, 0, [], id="unsuited-rights-accepted"),
]


@pytest.mark.parametrize("kw, valid, mask, expected", CHAIN)
def test_validation_chain(kw, valid, mask, expected, reported):
    e = make(**kw)
    assert reported() == expected
    assert e.isValid is valid
    if valid:
        assert e._TaskEmblem__bm == mask and isinstance(e._TaskEmblem__bm, M)
    else:
        assert e.dtaskUID is None and e._TaskEmblem__bm is None and e._bCleanedUp


def test_arguments_are_by_name_only():
    with pytest.raises(TypeError):
        E("Tsk", 1002, 77, T.eCoreTask)


def test_fields_of_a_valid_emblem():
    e = make(trMask_=R.eCoreTask | R.eXTaskTask, fwsID_=_EFwsID.eSvcDisp, threadNID_=9)
    assert (e.dtaskName, e.dtaskUID, e.threadUID, e.threadNID) == ("Tsk", 1002, 77, 9)
    assert e.fwSID is _EFwsID.eSvcDisp
    assert e._TaskEmblem__t is T.eCoreTask and e._TaskEmblem__rm == R.eCoreTask | R.eXTaskTask
    assert e._TaskEmblem__bm is M.ebfNone
    plain = make()
    assert plain.threadNID is None and plain.fwSID is None and plain._TaskEmblem__rm == R.eAppTask


def test_copy_ignores_every_other_argument(reported):
    src = make(taskType_=T.eXTaskTask, bXQ_=True, bRcTask_=True, trMask_=R.eNone, threadNID_=3)
    src._UpdateRuntimeIDs(threadUID_=55)
    copy = E(taskName_="1 bad", taskID_="x", threadUID_=None, taskType_=None, bEnclSThrd_=True, cloneBy_=src)
    assert reported() == []
    assert copy is not src and copy.isValid
    assert (copy.dtaskName, copy.dtaskUID, copy.threadUID, copy.threadNID) == ("Tsk", 1002, 55, 3)
    assert copy._TaskEmblem__bm == src._TaskEmblem__bm == 24 and copy._TaskEmblem__rm == R.eNone


@pytest.mark.parametrize("source, code", [
    pytest.param(lambda: object(), Code.VFE_00250, id="not-an-emblem"),
    pytest.param(lambda: make(taskID_="x"), Code.VFE_00251, id="invalid-emblem"),
    pytest.param(lambda: (lambda e: (e.CleanUp(), e)[1])(make()), Code.VFE_00251, id="cleaned-up-emblem"),
])
def test_copy_of_what_is_no_valid_emblem(source, code, reported):
    src = source()
    reported()
    copy = E(taskName_=None, taskID_=None, threadUID_=None, taskType_=None, cloneBy_=src)
    assert reported() == [code.toSInt]
    assert not copy.isValid and copy._bCleanedUp


def test_clone(reported):
    e = make(threadNID_=4)
    clone = e._Clone()
    assert clone is not e and clone.isValid
    assert (clone.dtaskName, clone.dtaskUID, clone.threadUID, clone.threadNID) == ("Tsk", 1002, 77, 4)
    e.CleanUp()
    assert e._Clone() is None and clone.isValid
    assert reported() == []


def test_runtime_ids_update():
    e = make()
    e._UpdateRuntimeIDs()
    assert (e.threadUID, e.threadNID) == (77, None)
    e._UpdateRuntimeIDs(threadNID_=12)
    assert (e.threadUID, e.threadNID) == (77, 12)
    e._UpdateRuntimeIDs(5, 6)
    assert (e.threadUID, e.threadNID) == (5, 6)
    e._UpdateRuntimeIDs(threadUID_=2**80)
    assert e.threadUID == 2**80


def test_runtime_ids_refuse_a_non_integer(reported):
    """mended: a non-integer id is reported and not stored."""
    e = make(threadNID_=3)
    reported()
    e._UpdateRuntimeIDs(threadUID_="u", threadNID_=1.5)
    assert reported() == [BAD_USE, BAD_USE]
    assert (e.threadUID, e.threadNID) == (77, 3)


def test_runtime_ids_of_an_invalid_emblem(reported):
    e = make()
    e.CleanUp()
    reported()
    e._UpdateRuntimeIDs(threadUID_="u", threadNID_=3)
    assert reported() == [] and e.threadNID is None


def test_text_form():
    e = make()
    compact = "TaskEmblem[Tsk, type=311, misc=0x0, rights=0x4000]"
    assert e._ToString() == compact == e.ToString() == str(e)
    assert e._ToString(bCompact_=True, bExcludeUID_=False) == compact
    assert e._ToString(False) == compact + "|-"
    assert e._ToString(False, False) == compact + "|-|77"
    e._UpdateRuntimeIDs(threadNID_=31)
    assert e._ToString(False, True) == compact + "|31"
    unset = make(threadUID_=None)
    assert unset._ToString(False, False).endswith("|-|None")
    unset.CleanUp()
    assert unset._ToString() is None


def test_clean_up_runs_once():
    calls = []

    class Counted(E):
        def _CleanUp(self):
            calls.append(1)
            super()._CleanUp()

    e = Counted(taskName_="Tsk", taskID_=1002, threadUID_=1, taskType_=T.eCoreTask)
    e.CleanUp()
    e.CleanUp()
    assert calls == [1] and not e.isValid


TYPE_PREDICATES = ["isCCoreThread", "isCoreThread", "isCoreTask", "isFwHub", "isFwHubThread", "isFwHubTask",
                   "isXTaskThread", "isMainXTaskThread", "isXTaskTask", "isMainXTaskTask", "isDrivingXTask"]
MISC_PREDICATES = ["isRcTask", "isEnclosingPyThread", "isEnclosingStartupThread", "isAutoEnclosed",
                   "isSupportingExternalQueue", "isSupportingInternalQueue"]
RIGHT_PREDICATES = ["hasCoreTaskRight", "hasAppTaskRight", "hasXTaskTaskRight", "hasErrorObserverTaskRight",
                    "hasDieXcpTargetTaskRight", "hasDieExceptionDelegateTargetTaskRight",
                    "hasForeignErrorListnerTaskRight"]
ACCESSORS = ["fwSID", "dtaskUID", "dtaskName", "threadUID", "threadNID"]


@pytest.mark.parametrize("spoil", [
    pytest.param(lambda: make(taskID_="x"), id="failed-construction"),
    pytest.param(lambda: (lambda e: (e.CleanUp(), e)[1])(make(fwsID_=_EFwsID.eSvcMain, threadNID_=2)),
                 id="cleaned-up"),
])
def test_queries_of_an_invalid_emblem(spoil):
    e = spoil()
    assert len(TYPE_PREDICATES + MISC_PREDICATES + RIGHT_PREDICATES + ACCESSORS) + 1 == 30
    assert e.isValid is False
    for name in TYPE_PREDICATES + MISC_PREDICATES + RIGHT_PREDICATES:
        assert getattr(e, name) is False, name
    for name in ACCESSORS:
        assert getattr(e, name) is None, name


# (type, the type predicates that hold)
TYPES = [
    pytest.param(T.eMainXTaskTask, {"isCoreTask", "isXTaskTask", "isMainXTaskTask", "isDrivingXTask"}, id="main-xtask"),
    pytest.param(T.eFwHubThread, {"isCoreThread", "isFwHub", "isFwHubThread"}, id="hub-thread"),
    pytest.param(T.eCCoreThread, {"isCCoreThread"}, id="c-core-thread"),
    pytest.param(T.eFwHubTask, {"isCoreTask", "isFwHub", "isFwHubTask"}, id="hub-task"),
    pytest.param(T.eXTaskThread, {"isCoreThread", "isXTaskThread", "isDrivingXTask"}, id="xtask-thread"),
    pytest.param(T.eMainXTaskThread, {"isCoreThread", "isXTaskThread", "isMainXTaskThread", "isDrivingXTask"},
                 id="main-xtask-thread"),
    pytest.param(T.eCoreTask, {"isCoreTask"}, id="core-task"),
]


@pytest.mark.parametrize("ttype, holding", TYPES)
def test_type_predicates(ttype, holding):
    e = make(taskType_=ttype)
    assert {name for name in TYPE_PREDICATES if getattr(e, name)} == holding


# (rights mask, the rights predicates that hold)
RIGHTS = [
    pytest.param(R.eNone, {"hasAppTaskRight"}, id="none"),
    pytest.param(R.eCoreTask | R.eAppTask, {"hasCoreTaskRight"}, id="core-and-app"),
    pytest.param(R.eDieXcpDelegateTarget, {"hasAppTaskRight", "hasForeignErrorListnerTaskRight",
                                           "hasDieExceptionDelegateTargetTaskRight"}, id="delegate-target"),
    pytest.param(R.eDieXcpTarget | R.eErrorObserver | R.eXTaskTask,
                 {"hasAppTaskRight", "hasForeignErrorListnerTaskRight", "hasDieXcpTargetTaskRight",
                  "hasErrorObserverTaskRight", "hasXTaskTaskRight"}, id="target-observer-xtask"),
]


@pytest.mark.parametrize("mask, holding", RIGHTS)
def test_rights_predicates(mask, holding):
    e = make(trMask_=mask)
    assert {name for name in RIGHT_PREDICATES if getattr(e, name)} == holding


@pytest.mark.parametrize("kw, holding", [
    pytest.param(dict(bEnclHThrd_=True, bAEnclHThrd_=True, threadNID_=1), {"isEnclosingPyThread", "isAutoEnclosed"},
                 id="auto-enclosed"),
    pytest.param(dict(bEnclHThrd_=True, bEnclSThrd_=True, threadNID_=1),
                 {"isEnclosingPyThread", "isEnclosingStartupThread"}, id="startup"),
    pytest.param(dict(taskType_=T.eXTaskTask, bRcTask_=True, bXQ_=True, bIQ_=True),
                 {"isRcTask", "isSupportingExternalQueue", "isSupportingInternalQueue"}, id="rc-with-queues"),
])
def test_misc_predicates(kw, holding):
    e = make(**kw)
    assert {name for name in MISC_PREDICATES if getattr(e, name)} == holding


def test_native_thread_ids_are_supported():
    assert _TaskKit.IsNativeThreadIdSupported() is True
