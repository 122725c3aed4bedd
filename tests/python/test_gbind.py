"""The lazy registry's two stages, filled once by imports at run time (each in a fresh
interpreter, since a filled stage stays filled), and the factories of the API value
objects reading it."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsTSException
from velmorrte._zolng._rfwg import gbind, gbindaa
from velmorrte._zolng._rfwg.gbindac import _PTException, _PTWrappedException, _XTaskError, _XTskXcp
from velmorrte._zolng._rfwg.gbindad import _XMessage, _XPayload

from velmorrte.api import IMessage, IMessageHeader

from gbindpeers import STAGE1, Header, Message, factory_slots, messaging_off  # noqa: F401  (fixtures)

STAGE1_SLOTS = ("_Mlogapi", "_IIFwEnvelope", "_CXMessage", "_CXPayload", "_CXTaskError", "_CXMsgDirectorImpl",
                "_CPTException", "_CXTaskConfig", "_CXTaskXcpImpl", "_CXTskXcp", "_CPTWrappedException")
STAGE2_SLOTS = ("_Mxlogapibase", "_CRCTAgent", "_CRCMTAgent", "_CFwApiCore", "_CRteConfig", "_CTaskManager",
                "_CFwRteSetup", "_CXMPKitImpl", "_CXProcessAgent", "_CFwApiDirectorAP")

# Run in a fresh interpreter: names of deliverables built later are set on their modules,
# as those deliverables will define them.
PRELUDE = f"""
import importlib, sys, threading
R = "velmorrte._zoln._rfw.fwssys."
STAGE1 = {STAGE1_SLOTS!r}
STAGE2 = {STAGE2_SLOTS!r}
def provide(path, *names):
    mod = importlib.import_module(path)
    for name in names:
        if not hasattr(mod, name):
            setattr(mod, name, type(name, (), {{}}))
def provide_stage1():
    provide("velmorrte._zolng._rfwg.gbindae", "_XTaskConfig")
def provide_stage2():
    provide(R + "fwctrl.fwapidirap", "_FwApiDirectorAP")
    provide(R + "fwctrl.fwapicore", "_FwApiCore")
    provide(R + "fwmt.api.rctaskbroker", "_RCTAgent", "_RCMTAgent")
    provide(R + "fwmp.api.xmpkitimpl", "_XMPKitImpl")
def slots(G, names):
    return [getattr(G, n) for n in names]
"""


def test_loading_the_registry_loads_nothing_and_fills_nothing(run_fresh):
    run_fresh("""
        import sys
        before = set(sys.modules)
        from velmorrte._zolng._rfwg.gbindaa import _GImpDpy as G
        loaded = {m for m in set(sys.modules) - before if not m.endswith("gbindaa")}
        assert not any(m.rsplit(".", 1)[-1] in ("logapi", "gbindad", "gbindac", "fwapicore", "xprocbroker")
                       for m in loaded), loaded
        assert all(v is None for k, v in vars(G).items() if k.startswith(("_M", "_C", "_I")) and not k.startswith("__"))
        assert G() is not None and G.__slots__ == ()
    """)


def test_stage1_fills_its_eleven_slots_once(run_fresh):
    run_fresh(PRELUDE + """
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy as G
from velmorrte._zolng._rfwg import gbind, gbindad
provide_stage1()
assert G._Do() is None
assert all(v is not None for v in slots(G, STAGE1)) and all(v is None for v in slots(G, STAGE2))
assert G._CXPayload is gbindad._XPayload and gbind._GII is G
filled = slots(G, STAGE1)
del sys.modules["velmorrte._zolng._rfwg.gbindad"]
G._Do()
assert "velmorrte._zolng._rfwg.gbindad" not in sys.modules and slots(G, STAGE1) == filled
""")


def test_stage1_fails_whole_on_a_missing_name(run_fresh):
    run_fresh(PRELUDE + """
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy as G
gbindae = importlib.import_module("velmorrte._zolng._rfwg.gbindae")
taskConfig = gbindae._XTaskConfig
del gbindae._XTaskConfig
try:
    G._Do()
except ImportError as xcp:
    assert "_XTaskConfig" in str(xcp)
else:
    raise AssertionError("stage 1 filled without the task configuration")
assert all(v is None for v in slots(G, STAGE1))
gbindae._XTaskConfig = taskConfig
G._Do()
assert all(v is not None for v in slots(G, STAGE1))
""")


def test_stage2_fills_alone_after_a_failing_import_is_mended(run_fresh):
    run_fresh(PRELUDE + """
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy as G
provide_stage2()
broker = importlib.import_module(R + "fwmp.api.xprocbroker")
agentClass = broker._XProcessAgent
del broker._XProcessAgent
try:
    G._DoP()
except ImportError as xcp:
    assert "_XProcessAgent" in str(xcp)
else:
    raise AssertionError("stage 2 filled without the process agent")
assert all(v is None for v in slots(G, STAGE2)) and R + "fwctrl.fwapicore" in sys.modules
broker._XProcessAgent = agentClass
G._DoP()
assert all(v is not None for v in slots(G, STAGE2)) and all(v is None for v in slots(G, STAGE1))
assert G._CXProcessAgent is agentClass and G._CXMPKitImpl is importlib.import_module(R + "fwmp.api.xmpkitimpl")._XMPKitImpl
assert R + "fwcore.logging.vlogapi" in sys.modules
assert not any(v is sys.modules[R + "fwcore.logging.vlogapi"] for v in slots(G, STAGE2))
""")


def test_concurrent_fillers_fill_once_and_readers_never_see_half_a_stage(run_fresh):
    run_fresh(PRELUDE + """
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy as G
provide_stage1()
TIMEOUT = 10
barrier = threading.Barrier(8)
torn = []
done = threading.Event()
def fill():
    barrier.wait(TIMEOUT)
    G._Do()
def read():
    barrier.wait(TIMEOUT)
    while not done.is_set():
        if G._Mlogapi is not None:
            if any(v is None for v in slots(G, STAGE1)):
                torn.append(True)
            return
threads = [threading.Thread(target=fill) for _ in range(4)] + [threading.Thread(target=read) for _ in range(4)]
for t in threads:
    t.start()
for t in threads[:4]:
    t.join(TIMEOUT)
done.set()
for t in threads[4:]:
    t.join(TIMEOUT)
assert not torn and all(v is not None for v in slots(G, STAGE1))
""")


def test_gii_is_the_registry_itself():
    assert gbind._GII is gbindaa._GImpDpy


class Reason:
    """An exchange exception double: its reason and whether it was caused."""

    def __init__(self, reason, caused=None):
        self.reason = reason
        if caused is not None:
            self.isCausedByException = caused


@pytest.mark.parametrize("xcp,kind", [
    pytest.param(Reason(""), _PTWrappedException, id="empty-text-reason"),
    pytest.param(Reason(None), _PTException, id="no-reason"),
    pytest.param(Reason(7), _PTException, id="reason-no-text"),
    pytest.param(Reason(ValueError("cause"), caused=True), _PTWrappedException, id="caused-reason-is-the-cause"),
    pytest.param(Reason(None, caused=True), _PTWrappedException, id="caused-reason-dropped"),
    pytest.param(Reason("text", caused=False), _PTException, id="not-caused"),
    pytest.param(_PxsTSException(msg_="m", code_=1, xcp_=KeyError("k")), _PTWrappedException, id="exchange-caused"),
    pytest.param(_PxsTSException(msg_="m", code_=1), _PTException, id="exchange-plain"),
])
def test_process_target_exception_kind(factory_slots, xcp, kind):
    built = gbind._HMCPTX(xcp)
    assert type(built) is kind


def test_caused_exchange_exception_tells_its_cause_class(factory_slots):
    assert gbind._HMCPTX(_PxsTSException(msg_="m", code_=1, xcp_=KeyError("k"))).IsReasonType(KeyError)


def test_process_target_exception_without_reason_fails_before_the_registry():
    with pytest.raises(AttributeError):
        gbind._HMCPTX(object())


@pytest.mark.parametrize("call", [
    pytest.param(lambda: gbind._HMCP(), id="no-arguments"),
    pytest.param(lambda: gbind._HMCP(None, False), id="positional"),
])
def test_payload_factory_defaults(factory_slots, call):
    p = call()
    assert isinstance(p, _XPayload) and p.isValidPayload and p.numParameters == 0 and p.isMarshalingRequired


@pytest.mark.parametrize("call", [
    pytest.param(lambda c: gbind._HMCP(c, True), id="positional"),
    pytest.param(lambda c: gbind._HMCP(cont_=c, bSkipSerDes_=True), id="keywords"),
])
def test_payload_factory_hands_both_values_on(factory_slots, call):
    p = call({"a": 1})
    assert p.GetParameter("a") == 1 and p.isMarshalingRequired is False


def test_payload_factory_passes_keywords_whatever_the_caller_used(monkeypatch):
    seen = []
    monkeypatch.setattr(gbindaa._GImpDpy, "_CXPayload", lambda *args, **kwargs: seen.append((args, kwargs)))
    gbind._HMCP({"a": 1}, True)
    assert seen == [((), {"cont_": {"a": 1}, "bSkipSerDes_": True})]


@pytest.mark.parametrize("factory,arg,kind", [
    pytest.param("_HMCM", Message(), _XMessage, id="message"),
    pytest.param("_HMCTX", "failure", _XTskXcp, id="task-exception"),
])
def test_factories_build_a_new_object_each_call(factory_slots, factory, arg, kind):
    make = getattr(gbind, factory)
    first, second = make(arg), make(arg)
    assert type(first) is kind and first is not second


def test_task_error_factory(factory_slots):
    from velmorrte._zoln._rfw.fwssys.fwmt.api.xtaskfaultimpl import _XTaskErrorImpl
    assert type(gbind._HMCTE(terr_=_XTaskErrorImpl(uid_=1, bFatal_=False, errMsg_="m"))) is _XTaskError


def test_message_factory_by_keyword(factory_slots):
    assert gbind._HMCM(msg_=Message()).msgUniqueID == 42


def view_answers(m):
    hdr = m.msgHeader
    head = None if hdr is None else (type(hdr), hdr.msgLabel, hdr.msgSender, hdr.isInternalMessage, str(hdr))
    return type(m), m.msgUniqueID, m.msgPayload, str(m), head


# The factory makes our own view in one step: it answers as the class's call does.
@pytest.mark.parametrize("source", [
    pytest.param(Message(payload="pld"), id="valid"),
    pytest.param(Message(header=Header(valid=False)), id="invalid-header"),
    pytest.param(Message(valid=False), id="invalid-message"),
    pytest.param(Header(), id="no-message"),
    pytest.param(None, id="none"),
])
def test_message_factory_view_answers_as_the_class(factory_slots, source):
    assert view_answers(gbind._HMCM(source)) == view_answers(_XMessage(source))


def test_message_factory_view_while_messaging_is_off(factory_slots, messaging_off):
    assert view_answers(gbind._HMCM(Message())) == view_answers(_XMessage(Message())) == (_XMessage, None, None, "", None)


@pytest.mark.parametrize("iface", [pytest.param(IMessage, id="message"), pytest.param(IMessageHeader, id="header")])
def test_message_factory_runs_an_interface_initialiser(factory_slots, monkeypatch, iface):
    seen = []
    monkeypatch.setattr(iface, "__init__", lambda self: seen.append(type(self).__name__), raising=False)
    assert gbind._HMCM(Message()).msgHeader.msgLabel == 11
    assert seen == ["_XMessage" if iface is IMessage else "_XMessageHeader"]


@pytest.mark.parametrize("call", [
    pytest.param(lambda: gbind._HMCM(), id="message-no-argument"),
    pytest.param(lambda: gbind._HMCM(1, 2), id="message-two-arguments"),
    pytest.param(lambda: gbind._HMCTE(terr=1), id="undeclared-keyword"),
    pytest.param(lambda: gbind._HMCP(None, False, 1), id="payload-three-arguments"),
    pytest.param(lambda: gbind._HMCP(None, cont_=None), id="given-twice"),
])
def test_factory_argument_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("factory,arg", [
    pytest.param("_HMCM", None, id="message"),
    pytest.param("_HMCTE", None, id="task-error"),
    pytest.param("_HMCTX", None, id="task-exception"),
    pytest.param("_HMCPTX", Reason(None), id="process-target"),
    pytest.param("_HMCP", None, id="payload"),
])
def test_factories_before_stage1_call_none(monkeypatch, factory, arg):
    for slot in STAGE1:
        monkeypatch.setattr(gbindaa._GImpDpy, slot, None)
    with pytest.raises(TypeError):
        getattr(gbind, factory)(arg)
