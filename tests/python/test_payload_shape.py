"""A payload sent between two tasks arrives in the shape the host's pickler gives it: a
container reached twice is one container, a cycle stays a cycle (through a tuple, a
dictionary or an object the pickler carries too), deep nesting is carried as far as the
pickler carries it, and integers of any size travel beside any other value; pickling the
received payload gives it again. Payloads of plain data alone and payloads the pickler
carries alike. One run of payloadshape_child.py in a fresh interpreter checks every case."""
import pytest

from scriptruns import Results, RunScript

ARRIVED = (True, True, True)  # sent, arrived as pickling gives it, pickles again alike
REFUSED = (False, False, False)


@pytest.fixture(scope="module")
def shapes():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/payloadshape_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("self-cycle", ARRIVED, id="list-holding-itself"),
    pytest.param("list-twice", ARRIVED, id="list-twice-in-a-list"),
    pytest.param("list-twice-in-tuple", ARRIVED, id="list-twice-in-a-tuple"),
    pytest.param("list-under-two-keys", ARRIVED, id="list-at-two-depths"),
    pytest.param("tuple-of-a-list-shared", ARRIVED, id="tuple-holding-a-list-shared"),
    pytest.param("tuple-in-cycle", ARRIVED, id="cycle-through-a-tuple"),
    pytest.param("dict-cycle", ARRIVED, id="dictionary-holding-itself"),
    pytest.param("list-beside-object-holding-it", ARRIVED, id="list-shared-with-a-pickled-object"),
    pytest.param("object-pointing-back", ARRIVED, id="pickled-object-pointing-back-at-its-list"),
    pytest.param("many-lists-each-twice", ARRIVED, id="a-hundred-lists-each-reached-twice"),
    pytest.param("many-lists-each-twice-beside-set", ARRIVED, id="a-hundred-lists-each-reached-twice-beside-a-set"),
    pytest.param("list-twice-beside-set", ARRIVED, id="shared-list-beside-a-set"),
    pytest.param("cycle-beside-set", ARRIVED, id="cycle-beside-a-set"),
    pytest.param("nested-at-the-bound", ARRIVED, id="nested-at-the-byte-forms-bound"),
    pytest.param("nested-one-past-the-bound", ARRIVED, id="nested-one-past-the-byte-forms-bound"),
    pytest.param("nested-shared-past-the-bound", ARRIVED, id="deep-list-shared-past-the-bound"),
    pytest.param("nested-far-past-the-bound", ARRIVED, id="nested-far-past-the-byte-forms-bound"),
    pytest.param("nested-past-the-picklers-bound", REFUSED, id="nested-past-the-picklers-bound-refused"),
    pytest.param("big-int-alone", ARRIVED, id="big-ints-alone"),
    pytest.param("big-int-beside-set", ARRIVED, id="big-int-beside-a-set"),
    pytest.param("big-int-key-beside-set", ARRIVED, id="big-int-key-beside-a-set"),
    pytest.param("big-int-beside-object", ARRIVED, id="big-ints-in-and-beside-an-object"),
    pytest.param("int-bounds", ARRIVED, id="ints-around-64-bits"),
    pytest.param("int-bounds-beside-set", ARRIVED, id="ints-around-64-bits-beside-a-set"),
    pytest.param("int-bounds-as-keys-beside-object", ARRIVED, id="int-keys-around-64-bits-beside-an-object"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_payload_arrives_in_the_shape_pickling_gives_it(shapes, name, expected):
    assert shapes[name] == expected
