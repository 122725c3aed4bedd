"""One framework run in which the main task sends a message-driven task one payload per
case; the receiver notes the payload as it got it and as pickling its payload object
gives it back (the payload's byte form), each written out with its shape; prints per
case "name: (what the send answered, whether the receiver got what pickling the payload
gives, whether pickling the received payload gives it again)", for test_payload_shape.py.
Run in a fresh interpreter: the framework's start freezes the configuration."""

import pickle
import sys

from casechild import NotingReceiver, Report, RunCases

JOIN_LIMIT_MS = 5000  # only a hang reaches it
WAIT_LIMIT_S = 5.0    # the same for a delivery
# Written out below by one Python call a level: deep enough for the deepest payload the
# pickler carries in the table.
WRITE_DEPTH_LIMIT = 5000
PICKLER_DEPTH = 1000           # nesting the pickler carries, far past the byte form's bound
BEYOND_PICKLER_DEPTH = 200000  # nesting the pickler refuses (its recursion bound)


class Holder:
    """A value only the pickler carries, holding another one."""

    def __init__(self, held):
        self.held = held


def Nested(depth, core="core"):
    value = core
    for _ in range(depth):
        value = [value]
    return value


def SelfCycle():
    r = [1, "two"]
    r.append(r)
    return {"r": r}


def Shared(wrap):
    s = [1]
    return {"a": wrap(s)}


def TupleInCycle():
    lst = []
    t = (lst, 3)
    lst.append(t)
    return {"t": t, "l": lst}


def DictCycle():
    d = {"k": 1}
    d["me"] = d
    return {"d": d}


def ListAndHolder():
    lst = [1]
    return {"a": [lst, Holder(lst)]}


def HolderPointsBack():
    lst = []
    lst.append(Holder(lst))
    return {"l": lst}


def ManyShared(n):
    """More containers than a walk notes on its stack, each reached twice."""
    lists = [[i] for i in range(n)]
    return {"a": lists, "b": lists[::-1], "t": tuple(lists)}


def SharedDeep(depth):
    deep = Nested(depth)
    return {"a": deep, "b": [deep]}


MANY = 100  # containers in one payload: past any inline room a walk's notes have
INT_BOUNDS = [2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 - 1, 2 ** 64 - 1, 2 ** 64, -2 ** 64, -2 ** 64 - 1,
              2 ** 127, -2 ** 127 - 1]
BIG = 2 ** 20000  # far past the host's bound on decimal text (4300 digits)

CASES = {
    "self-cycle": SelfCycle,
    "list-twice": lambda: Shared(lambda s: [s, s]),
    "list-twice-in-tuple": lambda: Shared(lambda s: (s, s)),
    "list-under-two-keys": lambda: {"a": (s := [1]), "b": {"in": s}},
    "tuple-of-a-list-shared": lambda: {"a": (t := ([1], 2)), "b": [t, t]},
    "tuple-in-cycle": TupleInCycle,
    "dict-cycle": DictCycle,
    "list-beside-object-holding-it": ListAndHolder,
    "object-pointing-back": HolderPointsBack,
    "many-lists-each-twice": lambda: ManyShared(MANY),
    "many-lists-each-twice-beside-set": lambda: {**ManyShared(MANY), "w": {0}},
    "list-twice-beside-set": lambda: {**Shared(lambda s: [s, s]), "w": {0}},
    "cycle-beside-set": lambda: {**SelfCycle(), "w": {0}},
    "nested-at-the-bound": lambda: {"deep": Nested(31)},
    "nested-one-past-the-bound": lambda: {"deep": Nested(32)},
    "nested-shared-past-the-bound": lambda: SharedDeep(40),
    "nested-far-past-the-bound": lambda: {"deep": Nested(PICKLER_DEPTH)},
    "nested-past-the-picklers-bound": lambda: {"deep": Nested(BEYOND_PICKLER_DEPTH)},
    "big-int-alone": lambda: {"v": BIG, "n": -BIG},
    "big-int-beside-set": lambda: {"v": BIG, "w": {0}},
    "big-int-key-beside-set": lambda: {BIG: "k", "w": {0}},
    "big-int-beside-object": lambda: {"v": [BIG, Holder(-BIG)]},
    "int-bounds": lambda: {"v": INT_BOUNDS, **{i: str(i) for i in INT_BOUNDS}},
    "int-bounds-beside-set": lambda: {"v": INT_BOUNDS, "w": set(INT_BOUNDS)},
    "int-bounds-as-keys-beside-object": lambda: {**{i: i for i in INT_BOUNDS}, "o": Holder(INT_BOUNDS)},
}


def Written(value):
    """value as its classes, contents and shape: each container or object written where
    it is first met and named by its place in that order wherever it is met again, so two
    values compare equal when they have the same shape and contents. An integer is
    written in hexadecimal, which the host does not bound as it bounds decimal text."""
    met = {}

    def Write(v):
        if isinstance(v, int) and not isinstance(v, bool):
            return ("int", hex(v))
        if isinstance(v, (str, bytes, float, bool, type(None))):
            return (type(v).__name__, repr(v))
        if id(v) in met:
            return ("again", met[id(v)])
        met[id(v)] = len(met)
        if isinstance(v, (list, tuple)):
            return (type(v).__name__, [Write(item) for item in v])
        if isinstance(v, dict):
            return (type(v).__name__, [(Write(k), Write(item)) for k, item in v.items()])
        if isinstance(v, (set, frozenset)):
            return (type(v).__name__, sorted(hex(item) for item in v))
        return (type(v).__name__, Write(vars(v)))

    return Write(value)


def PickledAgain(payload):
    """The received payload object's contents as pickling it and reading it back gives
    them, written out; the failure's text when pickling fails."""
    try:
        return Written(pickle.loads(pickle.dumps(payload)).payloadContainer)
    except Exception as exc:  # noqa: BLE001 - the failure is the answer
        return f"{type(exc).__name__}: {exc}"


class Receiver(NotingReceiver):
    """Notes each payload as it got it and as its pickled form gives it back."""

    def __init__(self):
        super().__init__("shapes")

    def Note(self, xmsg_):
        payload = xmsg_.msgPayload
        return Written(payload.payloadContainer), PickledAgain(payload)


def ShapeCases(main):
    rx = Receiver()
    rx.Start()
    for name, make in CASES.items():
        try:
            expected = Written(pickle.loads(pickle.dumps(make())))
        except RecursionError:
            expected = None  # the pickler refuses it: so must the send
        answer = bool(main.SendMessage(rx, msgPayload_=make()))
        got, again = rx.got[-1] if answer and rx.handled.acquire(timeout=WAIT_LIMIT_S) else (None, None)
        Report(name, (answer, got is not None and got == expected, again is not None and again == expected))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def main():
    sys.setrecursionlimit(WRITE_DEPTH_LIMIT)
    return RunCases((ShapeCases,))


if __name__ == "__main__":
    sys.exit(main())
