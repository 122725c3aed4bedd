"""The framework services: the run gate's states, the service table's fills and
refusals, and the service base's construction, text form, gate command and clean-up."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID as Sid, _ERblType as R
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd as Cmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

Gate = _AbsFwService._HCDRS
Table = _AbsFwService._CFwsTable


class Svc(_AbsFwService):
    """A service with the one hook a runnable needs."""

    def _RunExecutable(self):
        return True


@pytest.fixture(autouse=True)
def empty_table():
    Table._CleanUpTable()
    yield
    Table._CleanUpTable()


@pytest.fixture
def table():
    Table._InitTable()


@pytest.fixture
def services():
    """Builds services of the given runnable types; cleans them all up afterwards."""
    made = []

    def build(*types, **kw):
        for t in types:
            made.append(Svc(t, **kw))
        return made[-len(types):]

    yield build
    for s in made:
        s.CleanUp()


# ---- Run gate.

def step(g):
    g._HMDrsBA()


def engage(g):
    g._HMDrsBB(False)


def expire(g):
    g._HMDrsBB(True)


# (operations, counter, hpDrsAA, hpDrsAB, hpDrsAC)
@pytest.mark.parametrize("ops,counter,aa,ab,ac", [
    pytest.param([], -1, False, False, False, id="new-idle"),
    pytest.param([expire], -1, False, False, False, id="idle-never-expires"),
    pytest.param([engage], 0, True, False, True, id="engaged"),
    pytest.param([engage, engage], 0, True, False, True, id="engaged-once"),
    pytest.param([step], 0, True, False, True, id="step-on-idle-counts"),
    pytest.param([engage, step, step, step], 3, True, False, False, id="counting"),
    pytest.param([engage, expire], -2, True, True, False, id="expired"),
    pytest.param([engage, expire, engage, expire], -2, True, True, False, id="expired-stays"),
    pytest.param([engage, expire, step, step], -4, True, True, False, id="expired-counts-down"),
    pytest.param([engage, Gate._CleanUp], -2, False, True, False, id="released"),
    pytest.param([Gate._CleanUp, engage, step, Gate._CleanUp], -2, False, True, False, id="released-ignores-all"),
])
def test_gate_states(ops, counter, aa, ab, ac):
    g = Gate(_Mutex())
    for op in ops:
        op(g)
    assert (g._HCDRS__c, g.hpDrsAA, g.hpDrsAB, g.hpDrsAC) == (counter, aa, ab, ac)


@pytest.mark.parametrize("value,engaged", [
    pytest.param(None, True, id="none-engages"), pytest.param(0, True, id="zero-engages"),
    pytest.param("", True, id="empty-text-engages"), pytest.param([1], False, id="list-expires"),
])
def test_gate_command_takes_the_truth_value(value, engaged):
    g = Gate(_Mutex())
    g._HMDrsBB(False)
    g._HMDrsBB(value)
    assert g.hpDrsAB is not engaged


def test_gate_on_a_mutex_cleaned_up_still_answers():
    m = _Mutex()
    g = Gate(m)
    m.CleanUp()
    g._HMDrsBB(False)
    assert g.hpDrsAA


# ---- Service table.

def test_table_not_filled(reported):
    reported()
    assert not Table._IsDefinedFws(Sid.eSvcMain) and not Table._IsActiveFws(Sid.eSvcMain)
    assert (Table._GetSize(), Table._GetSize(bActiveOnly=False), Table._HMDivCC()) == (0, 0, [])
    assert Table._GetFwsInstance(Sid.eSvcMain) is None
    Table._SetFwsInst(Sid.eSvcMain, None)
    assert reported() == []


@pytest.mark.parametrize("ids,defined,codes_", [
    pytest.param(None, list(Sid), [], id="all"),
    pytest.param([], [], [], id="empty"),
    pytest.param([Sid.eSvcMain, 3752, Sid.eSvcDisp], [Sid.eSvcMain], [Code.VFE_00153], id="bare-int-stops"),
    pytest.param([Sid.eSvcDisp, Sid.eSvcMain, Sid.eSvcDisp], [Sid.eSvcDisp, Sid.eSvcMain], [], id="repeat-keeps-place"),
    pytest.param("no list", [], [Code.VFE_00153], id="no-list"),
])
def test_fill(ids, defined, codes_, reported, codes):
    reported()
    Table._InitTable(lstFwcIDs_=ids)
    assert reported() == codes(*codes_)
    assert {s for s in Sid if Table._IsDefinedFws(s, bWarn_=True)} == set(defined)
    assert (Table._GetSize(bActiveOnly=False), Table._GetSize()) == (len(defined), 0)
    assert reported() == []


def test_a_second_fill_needs_a_clean_up():
    Table._InitTable(lstFwcIDs_=[Sid.eSvcMain])
    Table._InitTable(lstFwcIDs_=[Sid.eSvcDisp])
    assert Table._IsDefinedFws(Sid.eSvcMain) and not Table._IsDefinedFws(Sid.eSvcDisp)
    Table._CleanUpTable()
    Table._InitTable(lstFwcIDs_=[Sid.eSvcDisp])
    assert Table._IsDefinedFws(Sid.eSvcDisp) and not Table._IsDefinedFws(Sid.eSvcMain)


@pytest.mark.parametrize("call", [
    pytest.param(lambda: Table._IsDefinedFws(3752), id="defined"),
    pytest.param(lambda: Table._IsActiveFws(3752), id="active"),
    pytest.param(lambda: Table._GetFwsInstance(3752), id="instance"),
    pytest.param(lambda: Table._SetFwsInst(3752, None), id="set"),
    pytest.param(lambda: _AbsFwService.IsDefinedFws(None), id="base-defined"),
])
def test_bare_ids_are_refused(call, table, reported, codes):
    reported()
    assert not call()
    assert reported() == codes(Code.VFE_00155)


def test_registration_refusals(table, services, reported, codes):
    first, second = services(R.eFwProcMgrRbl, R.eFwTmrMgrRbl)
    reported()
    Table._SetFwsInst(Sid.eSvcProcDirector, first)
    Table._SetFwsInst(Sid.eFwsTmrMgr, second)
    Table._SetFwsInst(Sid.eSvcProcDirector, object())
    assert reported() == codes(Code.VFE_00152, Code.VFE_00152, Code.VFE_00151)
    assert Table._GetFwsInstance(Sid.eSvcProcDirector) is first
    Table._SetFwsInst(Sid.eSvcProcDirector, None)
    Table._SetFwsInst(Sid.eSvcProcDirector, None)
    assert reported() == [] and not Table._IsActiveFws(Sid.eSvcProcDirector)
    Table._SetFwsInst(Sid.eSvcProcDirector, second)
    assert Table._GetFwsInstance(Sid.eSvcProcDirector) is second


@pytest.mark.parametrize("switch,sid,code", [
    pytest.param(_FwSSCommon._SetSubsysMsgDisabled, Sid.eSvcDisp, Code.VFE_00957, id="messaging-off"),
    pytest.param(_FwSSCommon._SetSubsysMPDisabled, Sid.eSvcProcDirector, Code.VFE_00958, id="multiprocessing-off"),
])
def test_switched_off_subsystems_refuse_their_service(switch, sid, code, table, services, reported, codes):
    svc, = services(R.eFwTmrMgrRbl)
    reported()
    switch(True)
    try:
        Table._SetFwsInst(sid, svc)
        Table._SetFwsInst(sid, None)
        Table._SetFwsInst(Sid.eSvcLogRD, None)
    finally:
        switch(False)
    assert reported() == codes(code, code)
    assert not Table._IsActiveFws(sid)


def test_an_id_given_twice_keeps_the_place_of_its_first(services):
    Table._InitTable(lstFwcIDs_=[Sid.eSvcProcDirector, Sid.eSvcLogRD, Sid.eSvcProcDirector])
    logrd, pm = services(R.eFwLogRDRbl, R.eFwProcMgrRbl)
    assert Table._HMDivCC() == [pm, logrd]


def test_sizes_and_list_in_table_order(table, services):
    built = services(R.eFwTmrMgrRbl, R.eFwLogRDRbl, R.eFwProcMgrRbl)
    assert (Table._GetSize(), Table._GetSize(bActiveOnly=False)) == (3, 5)
    assert Table._HMDivCC() == [built[1], built[2], built[0]]
    Table._CleanUpTable()
    assert not Table._IsDefinedFws(Sid.eSvcLogRD) and built[1]._fwSID is Sid.eSvcLogRD and not built[1]._isInvalid


def test_entry():
    e = _AbsFwService._CFwsEntry(Sid.eSvcMain)
    assert e.fwsInst is None
    e.SetInst(5)
    assert e.fwsInst == 5
    e.CleanUp()
    assert e.fwsInst is None


# ---- Service base.

def test_construction_registers_and_clean_up_leaves(table, reported):
    reported()
    card = _TaskXSheet()
    svc = Svc(R.eFwProcMgrRbl, txCard_=card)
    assert reported() == []
    assert card.isValid, "the caller's card stays the caller's"
    assert svc._fwSID is Sid.eSvcProcDirector and svc._rblType is R.eFwProcMgrRbl
    assert _AbsFwService.IsActiveFws(Sid.eSvcProcDirector) and _AbsFwService._GetFwsInstance(Sid.eSvcProcDirector) is svc
    assert _AbsFwService.GetDefinedFwsNum() == 5
    gate = svc._fwSSM
    assert isinstance(gate, Gate) and not gate.hpDrsAA
    svc.CleanUp()
    assert svc._fwSID is None and svc._rblType is None and svc._fwSSM is gate and gate.hpDrsAB
    assert not _AbsFwService.IsActiveFws(Sid.eSvcProcDirector) and _AbsFwService.IsDefinedFws(Sid.eSvcProcDirector)
    again = Svc(R.eFwProcMgrRbl)
    assert _AbsFwService._GetFwsInstance(Sid.eSvcProcDirector) is again
    again.CleanUp()
    card.CleanUp()


@pytest.mark.parametrize("rblType,fill,code", [
    pytest.param(R.eUserRbl, True, Code.VFE_00158, id="application-type"),
    pytest.param(3752, True, Code.VFE_00158, id="bare-int"),
    pytest.param(R.eFwRbl, True, Code.VFE_00160, id="type-without-service-id"),
    pytest.param(R.eFwTmrMgrRbl, False, Code.VFE_00160, id="table-not-filled"),
])
def test_refused_constructions(rblType, fill, code, reported, codes):
    if fill:
        Table._InitTable()
    reported()
    svc = Svc(rblType)
    assert codes(code)[0] in reported()
    assert svc._rblType is None and svc._fwSID is None and Table._GetSize() == 0
    svc.CleanUp()


def test_a_second_service_of_an_id_leaves_the_first(table, services, reported, codes):
    first, = services(R.eFwLogRDRbl)
    reported()
    second = Svc(R.eFwLogRDRbl)
    assert reported() == codes(Code.VFE_00152, Code.VFE_00160)
    assert second._rblType is None
    second.CleanUp()
    assert _AbsFwService._GetFwsInstance(Sid.eSvcLogRD) is first and first._fwSID is Sid.eSvcLogRD


def test_text_form(table, services):
    svc, = services(R.eFwLogRDRbl)
    compact = _AbsRunnable._ToString(svc, True)
    assert svc._ToString() == compact and svc._ToString(annex_="[x]") == f"{compact}[x]"
    assert svc._ToString(bVerbose_=True) == _AbsRunnable._ToString(svc, False)


def test_mandatory_member_list_is_new_and_empty():
    a, b = _AbsFwService._GetMCApiMNL(), _AbsFwService.GetMCApiMNL()
    assert a == b == [] and a is not b


def test_gate_command_reaches_every_registered_service(table, services):
    _AbsFwService._HMDrsBB(False)  # none registered: nothing to do
    a, b = services(R.eFwTmrMgrRbl, R.eFwLogRDRbl)
    _AbsFwService._HMDrsBB(False)
    assert a._fwSSM.hpDrsAC and b._fwSSM.hpDrsAC
    a._fwSSM._HMDrsBA()
    _AbsFwService._HMDrsBB(True)
    assert a._fwSSM._HCDRS__c == b._fwSSM._HCDRS__c == -2


@pytest.mark.parametrize("cmd,sid,ids,answer,filled", [
    pytest.param(Cmd.eDeInject, Sid.eSvcLogRD, [Sid.eSvcLogRD], None, False, id="de-inject-empties"),
    pytest.param(Cmd.eInject, None, [Sid.eSvcLogRD], None, True, id="inject-fills"),
    pytest.param(Cmd.eFinalize, Sid.eSvcLogRD, [Sid.eSvcLogRD], "svc", True, id="id-answers-instance"),
    pytest.param(Cmd.eReInject, None, None, None, True, id="nothing"),
])
def test_dependency_injection(cmd, sid, ids, answer, filled, table, services):
    svc, = services(R.eFwLogRDRbl)
    if cmd is Cmd.eInject:
        Table._CleanUpTable()
    res = _AbsFwService._ClsDepInjection(cmd, fwSID_=sid, lstFwcIDs_=ids)
    assert res is (svc if answer else None)
    assert Table._IsDefinedFws(Sid.eSvcLogRD) is filled
