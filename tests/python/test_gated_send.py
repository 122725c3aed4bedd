"""A send between two tasks of a started framework reaches its receiver while the
dispatcher serves, and is refused once the dispatcher's run gate is engaged: the
dispatcher reports that it does not serve (VFE_00063) and pushes nothing, though the
usual send reads its gate only at the stop check before the push. One run of
gatedsend_child.py in a fresh interpreter."""
import pytest

import scriptruns

NOT_SERVING = "error code -6063"  # VFE_00063


@pytest.fixture(scope="module")
def run():
    res = scriptruns.Results(scriptruns.RunScript("tests/python/gatedsend_child.py"))
    assert res["rc"] == 0, res["output"]
    return res


@pytest.mark.parametrize("case, answer", [
    pytest.param("serving", (True, [2]), id="serving"),
    pytest.param("gated", (False, [2]), id="gate-engaged"),
])
def test_a_send_is_served_only_while_the_gate_is_open(run, case, answer):
    assert run[case] == answer, run["output"]


def test_the_refusal_is_reported_once(run):
    assert run["output"].count(NOT_SERVING) == 1, run["output"]
    assert run["lifecycle-free-of-failures"] is True
