"""_AtomicInteger of basekinds2: values and holders, arithmetic, string forms, the
comparisons and their refusals, clean-up, and increments from many threads."""
import enum
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

A = bk2._AtomicInteger
JOIN_TIMEOUT = 30.0


class _EPlain(enum.Enum):
    eFive = 5


class _EInt(enum.IntEnum):
    eSeven = 7


class Unnamed:
    def __init__(self, value):
        self.value = value


@pytest.mark.parametrize("given, value, name, incremented", [
    pytest.param(0, 0, "0", 1, id="zero"),
    pytest.param(None, 0, "0", 1, id="none-is-zero"),
    pytest.param(True, True, "True", 2, id="bool-kept"),
    pytest.param(_EInt.eSeven, _EInt.eSeven, "7", 8, id="int-enum-member-kept"),
])
def test_integer_cells(given, value, name, incremented):
    cell = A(given)
    assert cell.value is value or cell.value == value
    assert type(cell.value) is type(value) and cell.name == name
    assert cell.Increment() == incremented and type(cell.value) is int
    assert cell.Decrement() == incremented - 1


def test_default_cell_holds_zero():
    assert A().value == 0 and str(A()) == "0"


def test_plain_enum_member_is_a_holder_and_refuses_arithmetic(reported):
    cell = A(_EPlain.eFive)
    assert (cell.value, cell.name, str(cell), cell.ToString()) == (5, "eFive", "eFive(5)", "eFive(5)")
    assert cell.Increment() is None and cell.Decrement() is None
    assert cell.value == 5
    assert reported() == [Code.FE_00421.toSInt, Code.FE_00422.toSInt]


def test_holder_without_name_prints_its_value_and_names_itself():
    holder = Unnamed(3)
    cell = A(holder)
    assert str(cell) == "3" and cell.name == str(holder)


def test_holder_of_no_integer_is_reported_and_accepted(reported):
    cell = A(Unnamed("x"))
    assert cell.value == "x"
    assert reported() == [Code.FE_00103.toSInt]


@pytest.mark.parametrize("given", [1.5, "5", object()])
def test_refused_construction_holds_none(reported, given):
    cell = A(value_=given)
    assert cell.value is None
    with pytest.raises(TypeError):
        cell.Increment()
    assert reported() == [Code.FE_00420.toSInt]


def test_set_value(reported):
    plain = A(1)
    assert plain.SetValue("text") == "text" and plain.value == "text"
    with pytest.raises(TypeError):
        plain.Increment()
    holder = A(Unnamed(1))
    assert holder.SetValue(Unnamed(9)) == 9 and holder.value == 9
    with pytest.raises(AttributeError):
        holder.SetValue(4)
    assert reported() == [Code.FE_00105.toSInt]


# The six comparisons as (name, operator).
OPS = [("eq", lambda a, b: a == b), ("ne", lambda a, b: a != b), ("lt", lambda a, b: a < b),
       ("le", lambda a, b: a <= b), ("gt", lambda a, b: a > b), ("ge", lambda a, b: a >= b)]


@pytest.mark.parametrize("left, right, truths", [
    pytest.param(A(5), 5, "eq le ge", id="equal-int"),
    pytest.param(A(5), 6, "ne lt le", id="less"),
    pytest.param(6, A(5), "ne gt ge", id="int-on-the-left"),
    pytest.param(5, A(5), "eq le ge", id="int-on-the-left-equal"),
    pytest.param(A(5), A(4), "ne gt ge", id="two-cells"),
    pytest.param(A(5), A(_EPlain.eFive), "eq le ge", id="holder-cell"),
    pytest.param(A(5), _EInt.eSeven, "ne lt le", id="int-enum-by-value"),
])
def test_comparisons(left, right, truths):
    for name, op in OPS:
        assert op(left, right) is (name in truths.split()), name


@pytest.mark.parametrize("other, code", [
    pytest.param(None, Code.FE_00423, id="none"),
    pytest.param("5", Code.FE_00103, id="text"),
])
def test_refused_operand_is_only_unequal(reported, other, code):
    cell = A(5)
    for name, op in OPS:
        assert op(cell, other) is (name == "ne"), name
    assert reported() == [code.toSInt] * len(OPS)


def test_private_compare_answers_the_refusal_codes(reported):
    cell = A(5)
    assert [cell._AtomicInteger__Compare(x) for x in (4, 5, 6, None, "x")] == [1, 0, -1, -2, -3]


def test_cell_is_unhashable_and_takes_no_attributes():
    with pytest.raises(TypeError):
        hash(A(1))
    with pytest.raises(AttributeError):
        A(1).extra = 1


def test_after_clean_up_operations_answer_neutral_results(reported):
    cell = A(5)
    assert isinstance(cell._lock, type(threading.RLock()))
    cell.CleanUp()
    cell.CleanUp()
    assert cell._lock is None
    assert (cell.value, cell.name, cell.Increment(), cell.Decrement(), cell.SetValue(3)) == (None,) * 5
    assert str(cell) == cell.ToString() == ""
    for name, op in OPS:
        assert op(cell, 5) is (name == "ne"), name
    assert reported() == []


def test_holder_of_the_lock_may_call_every_operation():
    cell = A(1)
    with cell._lock:
        cell.Increment()
        assert cell.value == 2 and cell == 2 and str(cell) == "2"


def test_concurrent_increments_each_get_their_own_value():
    start, per_thread, threads = 10, 500, 8
    cell = A(start)
    results = [[] for _ in range(threads)]
    barrier = threading.Barrier(threads)

    def work(out):
        barrier.wait(timeout=JOIN_TIMEOUT)
        for _ in range(per_thread):
            out.append(cell.Increment())

    workers = [threading.Thread(target=work, args=(out,)) for out in results]
    for w in workers:
        w.start()
    for w in workers:
        w.join(JOIN_TIMEOUT)
    seen = [v for out in results for v in out]
    assert cell.value == start + per_thread * threads
    assert len(set(seen)) == len(seen) == per_thread * threads


def test_opposite_comparisons_on_two_threads_do_not_block():
    a, b = A(1), A(2)
    barrier = threading.Barrier(2)
    outcomes = []

    def compare(x, y):
        barrier.wait(timeout=JOIN_TIMEOUT)
        for _ in range(500):
            outcomes.append(x < y)

    workers = [threading.Thread(target=compare, args=pair) for pair in ((a, b), (b, a))]
    for w in workers:
        w.start()
    for w in workers:
        w.join(JOIN_TIMEOUT)
    assert not any(w.is_alive() for w in workers)
    assert outcomes.count(True) == outcomes.count(False) == 500
