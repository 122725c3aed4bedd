"""What needs an interpreter process of its own: the class-level process manager of the
child-process link (injected once, withdrawn for good), its injection by the IPC deputy,
children end to end under each start method with exception tracking on and off, and
forked children while a thread of the parent logs."""
import re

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
INJECTION_CODES = {"right-key-then-second": [R], "wrong-key": [W, R], "de-inject-first": [R],
                   "de-inject-for-good": [R, R], "none-as-manager": [R], "object-of-another-class": [],
                   "link-before-injection": []}


@pytest.mark.parametrize("case", list(INJECTIONS))
def test_class_level_process_manager(run_fresh, codes, case):
    out = run_fresh(INJECT_HEAD + INJECTIONS[case]).stdout
    assert [int(c) for c in re.findall(r"error code (-\d+)", out)] == codes(*INJECTION_CODES[case])
