"""taskkit's callback identifiers and API guides: the ids and tags of application-task and
runnable callbacks, the tag-to-phase table, self-check results, run progress, execution
steps, the names bound at load, and the two guides' scans, masks, commands, string forms
and clean-up."""
import gc
import threading
import weakref

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X, _FwEnum, _FwIntEnum, _FwIntFlag
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as T

UID, UT = taskkit._EUTaskApiID, taskkit._EUTaskApiFuncTag
SCR, RP, XS = taskkit._ETaskSelfCheckResultID, taskkit._ERunProgressID, taskkit._ERblExecStepID
RID, RT = taskkit._ERblApiID, taskkit._ERblApiFuncTag
XP = taskkit._ETaskXPhaseID
RG, UG = taskkit._ARblApiGuide, taskkit._UTaskApiGuide


# ---- Load-time names and constants.

def test_names_bound_at_load():
    import enum, string, time
    from velmorrte.api import CompoundTUID
    assert taskkit.string is string and taskkit.threading is threading and taskkit.auto is enum.auto
    assert (taskkit.IntEnum, taskkit.IntFlag, taskkit.unique) == (enum.IntEnum, enum.IntFlag, enum.unique)
    assert (taskkit._PyRLock, taskkit._PyThread, taskkit._PySleep) == (threading.RLock, threading.Thread, time.sleep)
    assert taskkit.CompoundTUID is CompoundTUID and taskkit._EFwPhraseID is T and taskkit._FwTDbCore is _FwTDbCore
    assert taskkit._EFwErrorCode is Code and taskkit._FwIntFlag is _FwIntFlag and taskkit._FwEnum is _FwEnum
    assert taskkit._TaskIDDefines._TASK_ID_RANGE_MAXSIZE == 10000000


# ---- Enumerations.

@pytest.mark.parametrize("cls,base,members", [
    pytest.param(UID, _FwIntEnum, [("eRunXTask", 0), ("eSetUpXTask", 1), ("eTearDownXTask", 2),
                                   ("eProcessInternalMessage", 3), ("eProcessExternalMessage", 4)], id="utask-ids"),
    pytest.param(UT, _FwIntFlag, [("eNone", 0), ("eXFTRunXTask", 1), ("eXFTSetUpXTask", 2), ("eXFTTearDownXTask", 4)],
                 id="utask-tags"),
    pytest.param(SCR, _FwIntEnum, [("eScrNA", 0), ("eScrOK", 1), ("eScrStop", 2), ("eScrAbort", 3)], id="self-check"),
    pytest.param(RP, _FwIntEnum, [("eReadyToRun", 220), ("eExecuteSetupDone", 221), ("eExecuteRunDone", 222),
                                  ("eExecuteTeardownDone", 223), ("eRunDone", 224)], id="run-progress"),
    pytest.param(XS, _FwIntEnum, [(m, 3821 + i) for i, m in enumerate([
        "eSetUpExecutable", "eTeardownExecutable", "eRunExecutable", "eCustomManagedExternalQueue",
        "eAutoManagedExternalQueue", "eAutoManagedExternalQueue_By_RunExecutable",
        "eCustomManagedInternalQueue_By_RunExecutable", "eCustomManagedInternalQueue_By_AutoManagedExternalQueue",
        "eAutoManagedInternalQueue_By_RunExecutable", "eAutoManagedInternalQueue_By_AutoManagedExternalQueue"])],
                 id="exec-steps"),
    pytest.param(RID, _FwEnum, [(m, i) for i, m in enumerate([
        "eRunExecutable", "eSetUpExecutable", "eTearDownExecutable", "eProcessInternalMsg", "eProcessExternalMsg",
        "eProcessInternalQueue", "eProcessExternalQueue", "eOnTimeoutExpired", "eOnRunProgressNotification",
        "ePrepareCeasing", "eRunCeaseIteration", "eProcFwcErrorHandlerCallback"])], id="rbl-ids"),
    pytest.param(RT, _FwIntFlag, [("eNone", 0)] + [("eRFT" + m[1:], 1 << i) for i, m in enumerate([
        "eRunExecutable", "eSetUpExecutable", "eTearDownExecutable", "eProcessInternalMsg", "eProcessExternalMsg",
        "eProcessInternalQueue", "eProcessExternalQueue", "eOnTimeoutExpired", "eOnRunProgressNotification",
        "ePrepareCeasing", "eRunCeaseIteration", "eProcFwcErrorHandlerCallback"])], id="rbl-tags"),
])
def test_enumerations(cls, base, members):
    assert issubclass(cls, base)
    assert [(m.name, m.value) for m in cls.__members__.values()] == members


def test_function_names():
    first = T.eEUTaskApiID_RunXTask.value
    for i, member in enumerate(UID):
        assert member.functionName == _FwTDbCore.GetText(T(first + i)) != ""
    assert UT.eXFTTearDownXTask.functionName == UID.eTearDownXTask.functionName
    assert RID.eProcFwcErrorHandlerCallback.functionName == "_ProcFwcErrorHandlerCallback"
    assert RT.eRFTOnTimeoutExpired.functionName == "_OnTimeoutExpired"
    assert RID.eRunExecutable != 0 and RID.eRunExecutable.value == 0
    for cls in (UT, RT):
        with pytest.raises(ValueError):
            cls.eNone.functionName


@pytest.mark.parametrize("tag,rbl,xtask", [
    pytest.param(RT.eRFTRunExecutable, XP.eRblRun, XP.eXTaskRun, id="run"),
    pytest.param(RT.eRFTSetUpExecutable, XP.eRblSetup, XP.eXTaskSetup, id="setup"),
    pytest.param(RT.eRFTTearDownExecutable, XP.eRblTeardown, XP.eXTaskTeardown, id="teardown"),
    pytest.param(RT.eRFTOnTimeoutExpired, XP.eRblMisc, XP.eRblMisc, id="timeout"),
    pytest.param(RT.eRFTProcessExternalMsg, XP.eRblProcExtMsg, XP.eXTaskProcExtMsg, id="ext-msg"),
    pytest.param(RT.eRFTProcessInternalMsg, XP.eRblProcIntMsg, XP.eXTaskProcIntMsg, id="int-msg"),
    pytest.param(RT.eRFTProcessExternalQueue, XP.eRblProcExtQueue, XP.eRblProcExtQueue, id="ext-queue"),
    pytest.param(RT.eRFTProcessInternalQueue, XP.eRblProcIntQueue, XP.eRblProcIntQueue, id="int-queue"),
    pytest.param(RT.eRFTOnRunProgressNotification, XP.eRblMisc, XP.eRblMisc, id="progress"),
    pytest.param(RT.eNone, XP.eNA, XP.eNA, id="none"),
    pytest.param(RT.eRFTPrepareCeasing, XP.eNA, XP.eNA, id="prepare-ceasing"),
    pytest.param(RT.eRFTRunCeaseIteration, XP.eNA, XP.eNA, id="cease-iteration"),
    pytest.param(RT.eRFTProcFwcErrorHandlerCallback, XP.eNA, XP.eNA, id="error-callback"),
    pytest.param(RT.eRFTSetUpExecutable | RT.eRFTTearDownExecutable, XP.eNA, XP.eNA, id="combination"),
    pytest.param(UT.eXFTRunXTask, XP.eXTaskRun, XP.eXTaskRun, id="utask-run"),
    pytest.param(UT.eXFTSetUpXTask, XP.eXTaskSetup, XP.eXTaskSetup, id="utask-setup"),
    pytest.param(UT.eXFTTearDownXTask, XP.eXTaskTeardown, XP.eXTaskTeardown, id="utask-teardown"),
    pytest.param(UT.eNone, XP.eNA, XP.eNA, id="utask-none"),
    pytest.param(UT.eXFTSetUpXTask | UT.eXFTTearDownXTask, XP.eNA, XP.eNA, id="utask-combination"),
])
def test_tag_to_phase(tag, rbl, xtask):
    if isinstance(tag, RT):
        assert tag.MapToTaskExecutionPhaseID() is rbl
        assert tag.MapToTaskExecutionPhaseID(bUTask_=1) is xtask
    else:
        assert tag.MapToTaskExecutionPhaseID() is xtask


def test_tag_queries_and_masks(reported, codes):
    combo = RT.eRFTSetUpExecutable | RT.eRFTTearDownExecutable
    assert combo.functionName == "_SetUpExecutable" and combo.isRunnableExecutionAPI
    assert not (RT.eRFTRunExecutable | RT.eRFTPrepareCeasing).isRunnableExecutionAPI
    assert RT.eRFTOnRunProgressNotification.isRunnableExecutionAPI and not RT.eNone.isRunnableExecutionAPI
    ucombo = UT.eXFTSetUpXTask | UT.eXFTTearDownXTask
    assert ucombo.functionName == UID.eSetUpXTask.functionName and ucombo.isXTaskExecutionAPI
    assert not UT.eNone.isXTaskExecutionAPI
    assert RT.DefaultApiMask() is RT.eNone and UT.DefaultApiMask() is UT.eNone
    mask = UT.AddApiFuncTag(UT.eNone, UT.eXFTSetUpXTask)
    assert mask == 2 and UT.IsEnabledSetUpXTask(mask) and not UT.IsEnabledRunXTask(mask)
    assert RT.AddApiFuncTag(RT.eNone, RT.eRFTRunExecutable) == 1
    assert RT.AddApiFuncTag(RT.eRFTRunExecutable, RT.eRFTRunExecutable) == RT.eRFTRunExecutable
    assert not RT.IsEnabledRunExecutable(RT.eNone) and not RT.IsEnabledApiFunction(combo, RT.eNone)
    assert all(getattr(RT, "IsEnabled" + t.name[4:])(t) for t in RT if t is not RT.eNone)
    reported()
    assert not UT.IsEnabledApiFunction(RT.eRFTRunExecutable, UT.eXFTRunXTask)
    assert UT.AddApiFuncTag(RT.eNone, UT.eXFTRunXTask) is None
    assert reported() == codes(Code.FE_00424, Code.FE_00425)


def test_self_check_and_progress_queries():
    assert [s._isScrNOK for s in SCR] == [False, False, True, True]
    assert [s._isScrStop for s in SCR] == [False, False, True, False]
    assert [s._isScrAbort for s in SCR] == [False, False, False, True]
    assert [p.isPostRunPhase for p in RP] == [False, False, False, True, True]
    assert RP.eReadyToRun.isReadyToRun and RP.eExecuteSetupDone.isExecuteSetupDone
    assert not RP.eRunDone.isReadyToRun


# ---- The runnable guide.

class Hooks:
    def _RunExecutable(self):
        return X.eContinueOrOK

    def _SetUpExecutable(self):
        return True

    def _TearDownExecutable(self):
        return True

    def _ProcessExternalMsg(self, msg_):
        return True


class Bare:
    pass


def rbl_with(**attrs):
    obj = Bare()
    obj.__dict__.update(attrs)
    return obj


RBL_SCANS = [
    pytest.param(Bare(), None, 0, id="no-hooks"),
    pytest.param(None, None, 0, id="no-runnable"),
    pytest.param(rbl_with(_RunExecutable=print, _TearDownExecutable=print), None, 5, id="instance-attributes"),
    pytest.param(Hooks(), None, 0x17, id="inherited"),
    pytest.param(Hooks(), RT.eRFTProcessExternalMsg, 0x7, id="excluded"),
    pytest.param(Hooks(), RT.eNone, 0x17, id="excluded-nothing"),
    pytest.param(rbl_with(_RunExecutable=None, _SetUpExecutable=7), None, 2, id="none-and-non-callable"),
]


@pytest.mark.parametrize("rbl,xm,mask", RBL_SCANS)
def test_runnable_guide_scan(rbl, xm, mask):
    guide = RG(rbl, xm)
    assert guide.apiMask == mask and isinstance(guide.apiMask, RT)
    assert guide.exclApiMask is xm and guide._runnable is rbl and guide._xcmdReturn is None
    for tag, prop in [(RT.eRFTRunExecutable, "runExecutable"), (RT.eRFTSetUpExecutable, "setUpRunnable"),
                      (RT.eRFTTearDownExecutable, "tearDownRunnable"), (RT.eRFTProcessExternalMsg, "procExternalMsg"),
                      (RT.eRFTProcessInternalQueue, "procInternalQueue")]:
        provided = bool(mask & tag)
        assert guide._IsProvidingApiFunction(tag) is provided
        assert (getattr(guide, prop) is not None) is provided
        if provided:
            assert getattr(guide, prop) == getattr(rbl, tag.functionName)
    assert guide._isProvidingRunExecutable is bool(mask & 1)
    assert guide._isProvidingProcessExternalMsg is bool(mask & 0x10)
    assert guide.getRunLoopCycleTimeout is None and guide.procFwcTENotification is None
    guide.CleanUp()


@pytest.mark.parametrize("xm,code", [
    pytest.param(16, Code.VFE_00148, id="plain-integer"),
    pytest.param(UT.eXFTRunXTask, Code.VFE_00148, id="other-tag-class"),
])
def test_runnable_guide_refuses_exclusion_mask(xm, code, reported, codes):
    guide = RG(Hooks(), xm)
    assert reported() == codes(code)
    assert (guide.apiMask, guide.exclApiMask, guide._runnable, guide.runExecutable) == (None, None, None, None)
    assert not guide._isProvidingRunExecutable and not guide._IsProvidingApiFunction(RT.eRFTRunExecutable)
    assert guide.ToString() == "" and guide._ToString() is None
    guide.CleanUp()  # cleaned up already: nothing happens
    assert reported() == []


def test_runnable_guide_string_forms():
    guide = RG(rbl_with(_RunExecutable=print, _TearDownExecutable=print), None)
    fmt4, fmt5 = _FwTDbCore.GetText(T.eMisc_Shared_FmtStr_004), _FwTDbCore.GetText(T.eMisc_Shared_FmtStr_005)
    caption = _FwTDbCore.GetText(T.eMisc_Shared_ApiGuide_ApiMask)
    listing = fmt5.format(caption, "0x5") + "\n\t_RunExecutable\n\t_TearDownExecutable"
    assert guide.ToString() == fmt4.format("_ARblApiGuide", caption, listing) == str(guide)
    assert guide._ToString(False) == guide._ToString()
    excluded = RG(Bare(), RT.eNone)
    tail = _FwTDbCore.GetText(T.eMisc_Shared_NewlineTab) + fmt5.format(
        _FwTDbCore.GetText(T.eMisc_Shared_ApiGuide_ExcludedApiMask), "0x0")
    assert excluded._ToString(False) == excluded._ToString() + tail


@pytest.mark.parametrize("xcmd,convert,stored", [
    pytest.param(True, True, X.eContinueOrOK, id="true"),
    pytest.param(False, True, X.eStopOrNOK, id="false"),
    pytest.param(None, True, X.eAbortOrFailed, id="none"),
    pytest.param(2, True, X.eAbortOrFailed, id="plain-integer"),
    pytest.param(None, False, None, id="unconverted-none"),
    pytest.param("x", 0, "x", id="unconverted-value"),
])
def test_returned_command(xcmd, convert, stored):
    for guide in (RG(Hooks(), None), UG(Task(ExecTarget()), None)):
        assert guide._SetGetReturnedExecCmd(xcmd, bApplyConvertBefore_=convert) == stored
        assert guide._xcmdReturn == stored
        guide.CleanUp()
        assert guide._SetGetReturnedExecCmd(xcmd, convert) == stored  # a cleaned-up guide still stores


def test_setters_leave_the_mask():
    guide = RG(Hooks(), None)
    guide.runExecutable = None
    guide.getRunLoopCycleTimeout = print
    assert guide.apiMask & RT.eRFTRunExecutable and guide._isProvidingRunExecutable
    assert guide._IsProvidingApiFunction(RT.eRFTRunExecutable) and guide.getRunLoopCycleTimeout is print
    guide.CleanUp()
    assert guide.apiMask is None and guide.getRunLoopCycleTimeout is None and not guide._isProvidingRunExecutable


def test_runnable_and_guide_never_cleaned_up_are_collected():
    class Runnable(Hooks):
        pass

    rbl = Runnable()
    rbl.guide = RG(rbl, None)
    gone = weakref.ref(rbl)
    del rbl
    gc.collect()
    assert gone() is None


def test_clean_up_breaks_the_cycle():
    rbl = Hooks()
    guide = RG(rbl, None)
    guide.CleanUp()
    assert guide._runnable is None and guide.runExecutable is None and guide.apiMask is None


# ---- The application-task guide.

class ExecTarget:
    def RunXTask(self):
        return True

    def SetUpXTask(self):
        return True

    def TearDownXTask(self):
        return True


class Agent:
    def __init__(self, inst):
        self._xtInst = inst


class Conn:
    def __init__(self, agent):
        self._utAgent = agent


class Task:
    def __init__(self, inst):
        self._utConn = Conn(Agent(inst))


def names(**attrs):
    """A task object whose phase methods are the given attributes, under their texts."""
    obj = Bare()
    for member, value in attrs.items():
        setattr(obj, getattr(UID, member).functionName, value)
    return obj


UTASK_SCANS = [
    pytest.param(ExecTarget(), None, 7, id="inherited"),
    pytest.param(ExecTarget(), UT.eXFTTearDownXTask, 3, id="excluded-teardown"),
    pytest.param(ExecTarget(), UT.eNone, 7, id="excluded-nothing"),
    pytest.param(names(eRunXTask=print, eSetUpXTask=5), None, 3, id="non-callable-setup"),
]


@pytest.mark.parametrize("inst,xm,mask", UTASK_SCANS)
def test_utask_guide_scan(inst, xm, mask):
    task = Task(inst)
    guide = UG(task, xm)
    assert guide.apiMask == mask and isinstance(guide.apiMask, UT)
    assert guide.exclApiMask is xm and guide._coreThread is task
    assert guide.isProvidingSetUpXTask is bool(mask & 2) and guide.isProvidingTearDownXTask is bool(mask & 4)
    assert (guide.tearDownXTask is None) is not bool(mask & 4)
    assert guide._IsProvidingApiFunction(UT.eXFTRunXTask) and guide.runXTask is not None
    guide.runXTask = None
    assert guide._IsProvidingApiFunction(UT.eXFTRunXTask)
    guide.CleanUp()


UTASK_REFUSALS = [
    pytest.param(None, None, Code.VFE_00245, id="no-task"),
    pytest.param(Task(ExecTarget()), 4, Code.VFE_00247, id="plain-integer-mask"),
    pytest.param(Task(names(eSetUpXTask=print, eTearDownXTask=print)), None, Code.VFE_00249, id="no-run-phase"),
    pytest.param(Task(names(eRunXTask=None)), None, Code.VFE_00249, id="run-phase-none"),
    pytest.param(Task(ExecTarget()), UT.eXFTRunXTask, Code.VFE_00249, id="run-phase-excluded"),
    pytest.param(Bare(), None, Code.VFE_00249, id="no-connection"),
    pytest.param(Task(None), None, Code.VFE_00249, id="no-task-object"),
    pytest.param(rbl_with(_utConn=Conn(None)), None, Code.VFE_00249, id="no-agent"),
]


@pytest.mark.parametrize("task,xm,code", UTASK_REFUSALS)
def test_utask_guide_refusals(task, xm, code, reported, codes):
    guide = UG(task, xm)
    assert reported() == codes(code)
    assert (guide.apiMask, guide.exclApiMask, guide._coreThread, guide.runXTask, guide.setUpXTask) == (None,) * 5
    assert not guide.isProvidingSetUpXTask and not guide._IsProvidingApiFunction(UT.eXFTRunXTask)
    assert guide._ToString() is None


def test_utask_guide_string_form():
    guide = UG(Task(ExecTarget()), UT.eNone)
    assert guide._ToString(False).startswith(guide._ToString()) and guide._ToString(False) != guide._ToString()
    assert guide._ToString().startswith("_UTaskApiGuide")
