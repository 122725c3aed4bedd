"""What needs an interpreter process of its own: the class-level process manager of the
child-process link (injected once, withdrawn for good), its injection by the IPC deputy,
children end to end under each start method with exception tracking on and off, forked
children while a thread of the parent logs, and a lambda target with parameters."""
import ast
import os
import pathlib
import re
import subprocess
import sys
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

INJECT_HEAD = """
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxprocs import _IXProcBroker, _ISvcProcDirector
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd as C
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsTokenMgr
from velmorrte._zoln._rfw.fwssys.fwmp.xprocesslink import _XProcessLink as L
from velmorrte._zoln._rfw.fwssys.fwmp.xprocessphase import _EPState

class Agent(_IXProcBroker):
    pass

class Manager(_ISvcProcDirector):
    pass

def target():
    return None

_FwPxsTokenMgr._DepInjection(C.eInject, False)
key = L._CallerKey()
"""

INJECTIONS = {
    "right-key-then-second": """
assert L._ClsDepInjection(C.eInject, key, Manager()) is True
assert L._IsAvailable() and L._PmiForm() == "manager"
assert L._ClsDepInjection(C.eInject, key, Manager()) is False
""",
    "key-of-the-constructor-text": """
assert key == hash(str(L.__init__))
assert L._ClsDepInjection(C.eInject, hash(str(L.__init__)), Manager()) is True
assert L._PmiForm() == "manager"
""",
    "wrong-key": """
assert L._ClsDepInjection(C.eInject, key + 1, Manager()) is False
assert L._PmiForm() == "none" and not L._IsAvailable()
""",
    "de-inject-first": """
assert L._ClsDepInjection(C.eDeInject, key, None) is False
assert L._PmiForm() == "none"
""",
    "de-inject-for-good": """
assert L._ClsDepInjection(C.eInject, key, Manager()) is True
assert L._ClsDepInjection(C.eDeInject, key, None) is True
assert L._PmiForm() == "withdrawn" and not L._IsAvailable()
link = L(Agent(), target)
assert not link.isValid and link._xprocessUID is None
assert L._ClsDepInjection(C.eDeInject, key, None) is False
assert L._ClsDepInjection(C.eInject, key, Manager()) is False
""",
    "none-as-manager": """
assert L._ClsDepInjection(C.eInject, key, None) is False
assert L._PmiForm() == "none"
""",
    "object-of-another-class": """
assert L._ClsDepInjection(C.eFinalize, key, object()) is True
assert L._IsAvailable() and L._PmiForm() == "other"
link = L(Agent(), target)
assert link.isValid and link._xprocessUID == 0 and not link._PcIsLcDelegateSet()
assert link._StartProcess() is False
link.CleanUp()
""",
    "link-before-injection": """
link = L(Agent(), target)
assert not link.isValid and link._processName is None and link._processPID is None
""",
}

# The codes each script reports, in order.
W, R = Code.VFE_00953, Code.VFE_00955
INJECTION_CODES = {"right-key-then-second": [R], "key-of-the-constructor-text": [], "wrong-key": [W, R], "de-inject-first": [R],
                   "de-inject-for-good": [R, R], "none-as-manager": [R], "object-of-another-class": [],
                   "link-before-injection": []}


@pytest.mark.parametrize("case", list(INJECTIONS))
def test_class_level_process_manager(run_fresh, codes, case):
    out = run_fresh(INJECT_HEAD + INJECTIONS[case]).stdout
    assert [int(c) for c in re.findall(r"error code (-\d+)", out)] == codes(*INJECTION_CODES[case])


END_TO_END = """
import multiprocessing, os, signal, sys, time
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess
from velmorrte._zoln._rfw.fwssys.fwmp.xprocessphase import _EPState as S

def run(target, *args, join=30.0, terminate=False, ready=None, size=None):
    p = XProcess(target, maxSuppliedDataSize=size)
    assert p.Start(*args)
    if ready:
        tg.wait_ready(ready, 30.0)
    joined = p.Join(join)
    if terminate:
        assert p.Terminate()
    kind = "xcp" if p.exception is not None else p.suppliedData
    return joined, p.endState.name, p.exitCode, kind

if __name__ == "__main__":
    multiprocessing.set_start_method({method!r})
    SetUpStandInProcessSupport(bXcpTracking={tracking})
    print("RESULT", [
        run(tg.value, 3),
        run(tg.fail),
        run(tg.leave, 7),
        run(tg.disallowed),
        run(tg.crash),
        run(tg.sigterm_self),
        run(tg.hang, join=250, terminate=True),
        run(tg.ignore_sigterm, {ready!r}, join=250, terminate=True, ready={ready!r}),
        run(tg.add, 1, 2),
        run(tg.value, {big}, size={limit}),
    ])
"""

# A result above the supplied-data limit: the child reports it in the result's place.
SD_LIMIT = 1024
SD_BIG = 4 * SD_LIMIT

# (joined, end state, exit code, supplied data) per child, tracking on and off. With
# tracking on, the child's report of a result too large is the process's exception.
EXPECTED = {
    True: [(True, "ePDone", 0, b"xxx"), (True, "ePFailed", 55, "xcp"), (True, "ePFailed", 7, "xcp"),
           (True, "ePFailed", 53, "xcp"), (True, "ePFailed", -6, None), (True, "ePTermByCmd", -15, None),
           (False, "ePTermByCmd", -15, None), (False, "ePTermByCmd", -9, None), (True, "ePDone", 0, 3),
           (True, "ePFailed", 47, "xcp")],
    False: [(True, "ePDone", 0, b"xxx"), (True, "ePFailed", 55, None), (True, "ePFailed", 7, None),
            (True, "ePFailed", 0, None), (True, "ePFailed", -6, None), (True, "ePTermByCmd", -15, None),
            (False, "ePTermByCmd", -15, None), (False, "ePTermByCmd", -9, None), (True, "ePDone", 0, 3),
            (True, "ePFailed", 47, None)],
}
CODES = {True: ["UE_00255"] * 3 + ["UE_00247", "UE_00254"], False: ["UE_00116"] * 3 + ["UE_00247", "UE_00253"]}
# Ten children took up to 70 s under the AddressSanitizer tree on a loaded machine; a
# survivor would hold the exit for an hour.
PROMPT_EXIT_S = 150.0


@pytest.mark.parametrize("tracking", [pytest.param(True, id="tracking-on"), pytest.param(False, id="tracking-off")])
@pytest.mark.parametrize("method", ["forkserver", "spawn", "fork"])
def test_children_end_to_end(tmp_path, codes, method, tracking):
    script = tmp_path / "children.py"
    script.write_text(END_TO_END.format(tests=str(pathlib.Path(__file__).parent), method=method, tracking=tracking,
                                        ready=str(tmp_path / "ready"), big=SD_BIG, limit=SD_LIMIT))
    t0 = time.monotonic()
    with subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as proc:
        out, err = proc.communicate(timeout=PROMPT_EXIT_S * 3)
    elapsed = time.monotonic() - t0
    done = subprocess.CompletedProcess(proc.args, proc.returncode, out, err)
    assert done.returncode == 0, done.stderr
    result = next(line for line in done.stdout.splitlines() if line.startswith("RESULT"))
    assert ast.literal_eval(result[len("RESULT "):]) == EXPECTED[tracking]
    assert [int(c) for c in re.findall(r"error code (-\d+)", done.stdout)] == codes(*(getattr(Code, c) for c in CODES[tracking]))
    assert "resource_tracker" not in done.stderr and "leaked" not in done.stderr
    assert not [n for n in os.listdir("/dev/shm") if n.startswith(f"zolnt_{proc.pid}_")]
    assert elapsed < PROMPT_EXIT_S


FORK_WHILE_LOGGING = """
import multiprocessing, sys, threading
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess
from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi

multiprocessing.set_start_method("fork")
SetUpStandInProcessSupport()
stop = threading.Event()
def chatter():
    while not stop.is_set():
        logapi._LogWarning("parent line")
t = threading.Thread(target=chatter)
t.start()
try:
    for _ in range({children}):
        p = XProcess(tg.log_and_return)
        assert p.Start(3)
        assert p.Join(30.0), "a forked child did not end"
        got = (p.endState.name, p.suppliedData)
        assert got == ("ePDone", 3), got
finally:
    stop.set()
    t.join(30)
"""
FORKED_CHILDREN = 20


def test_forked_children_run_while_a_parent_thread_logs(run_fresh):
    run_fresh(FORK_WHILE_LOGGING.format(tests=str(pathlib.Path(__file__).parent), children=FORKED_CHILDREN), timeout=120)


CHILD_ENDS_AFTER_THE_LOOK = """
import multiprocessing
from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess

multiprocessing.set_start_method("fork")
SetUpStandInProcessSupport()
release = multiprocessing.Event()

class LateEndingProcess(multiprocessing.Process):
    \"\"\"Lets its child write the token and end at the parent's third look at its
    liveness after the start: an evaluation reads the state (one look), then looks at
    the child and at its token, and decides, so the child ends right after the
    parent found its token empty.\"\"\"
    armed = False
    looks = 0

    def is_alive(self):
        if self.armed:
            self.looks += 1
            if self.looks == 3:
                release.set()
                self.join({wait})
        return super().is_alive()

def wait_then_return():
    assert release.wait({wait})
    return b"xxx"

multiprocessing.Process = LateEndingProcess
p = XProcess(wait_then_return)
assert p.Start()
LateEndingProcess.armed = True
assert p.Join({wait}), "the child did not end"
got = (p.endState.name, p.exitCode, p.suppliedData)
assert got == ("ePDone", 0, b"xxx"), got
"""
CHILD_WAIT_S = 30.0


def test_a_child_ending_between_two_looks_keeps_its_data(run_fresh):
    run_fresh(CHILD_ENDS_AFTER_THE_LOOK.format(wait=CHILD_WAIT_S))



LAMBDA_WITH_PARAMETERS = """
import multiprocessing
from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess

multiprocessing.set_start_method("fork")  # a lambda reaches only a forked child
SetUpStandInProcessSupport()
p = XProcess(lambda a, b: a + b)
assert p.isValid
assert p.Start(1, 2) and p.Join({wait})
got = (p.endState.name, p.exitCode, p.suppliedData)
assert got == ("ePDone", 0, 3), got
"""


def test_a_lambda_with_parameters_is_a_target_and_takes_its_start_arguments(run_fresh):
    run_fresh(LAMBDA_WITH_PARAMETERS.format(wait=CHILD_WAIT_S))
