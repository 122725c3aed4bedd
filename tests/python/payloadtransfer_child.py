"""One framework run in which the main task sends a message-driven task one payload per
case and changes its own dictionary right after each send, and the receiver's hook notes
what it got (each value's class and value, in order) and then changes its own; prints per
case "name: (what the send answered, whether the receiver got the payload as it was
sent, whether the sender's dictionary holds its own changes alone)", for
test_payload_transfer.py. Run in a fresh interpreter: the framework's start freezes the
configuration."""

import collections
import sys
import threading

from velmorrte.api import EExecutionCmdID

from casechild import NotingReceiver, Report, RunCases

JOIN_LIMIT_MS = 5000  # only a hang reaches it
WAIT_LIMIT_S = 5.0    # the same for a delivery


LOCK = threading.Lock()  # one object: a case's every value compares with itself


def Nested(depth):
    value = "core"
    for _ in range(depth):
        value = [value]
    return {"deep": value}


CASES = {
    "texts-and-numbers": lambda: {"seq": 0, "text": "ping", "values": [1, 2, 3]},
    "every-plain-kind": lambda: {"none": None, "true": True, "false": False, "int": -7, "big": 2 ** 100, "neg-big": -2 ** 70,
                                 "float": 1.5, "inf": float("-inf"), "text": "naïve ☃", "lone": "\udc80",
                                 "bytes": b"\x00\xff", "list": [], "dict": {}, "tuple": ()},
    "keys-of-every-kind": lambda: {0: "int", None: "none", 2.5: "float", (1, ("a", None)): "tuple", b"k": "bytes"},
    "key-order": lambda: {k: i for i, k in enumerate("zyxwvu")},
    "mutables-nested": lambda: {"t": ([1, {"k": [2]}], "x"), "d": {"in": {"deeper": [[], [[]]]}},
                                "l": [(1, [2]), {"a": (3,)}]},
    "nested-to-the-bound": lambda: Nested(30),
    "nested-past-the-bound": lambda: Nested(40),
    "host-only-values": lambda: {"set": {1, 2}, "bytearray": bytearray(b"ab"), "frozenset": frozenset({3}),
                                 "range": range(3), "complex": complex(1, 2)},
    "subclass-values": lambda: {"enum": EExecutionCmdID.CONTINUE, "ordered": collections.OrderedDict(a=[1]),
                                "default": collections.defaultdict(list, b=[2])},
    "unpicklable": lambda: {"lock": LOCK},
}


def Described(value):
    """The value as its classes and contents, in order: equal for equal values of the
    same classes only."""
    name = type(value).__name__
    if isinstance(value, (list, tuple)):
        return (name, [Described(v) for v in value])
    if isinstance(value, dict):
        return (name, [(Described(k), Described(v)) for k, v in value.items()])
    if isinstance(value, (set, frozenset)):
        return (name, sorted(repr(v) for v in value))
    return (name, repr(value))


def Mutated(value):
    """Changes every list, dictionary, set and byte array in value, however deep."""
    if isinstance(value, (list, tuple)):
        for item in value:
            Mutated(item)
    elif isinstance(value, dict):
        for item in value.values():
            Mutated(item)
    if isinstance(value, (list, bytearray)):
        value.append(1)
    elif isinstance(value, dict):
        value["changed"] = True
    elif isinstance(value, set):
        value.add("changed")
    return value


class Receiver(NotingReceiver):
    """Notes each payload as it got it, then changes it."""

    def __init__(self):
        super().__init__("payloads")

    def Note(self, xmsg_):
        got = xmsg_.msgPayload.payloadContainer
        noted = Described(got)
        Mutated(got)
        return noted


def TransferCases(main):
    rx = Receiver()
    rx.Start()
    for name, make in CASES.items():
        sent, pristine = make(), make()
        answer = bool(main.SendMessage(rx, msgPayload_=sent))
        Mutated(sent)
        delivered = answer and rx.handled.acquire(timeout=WAIT_LIMIT_S)
        asSent = delivered and rx.got[-1] == Described(pristine)
        Report(name, (answer, asSent, Described(sent) == Described(Mutated(make()))))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def main():
    return RunCases((TransferCases,))


if __name__ == "__main__":
    sys.exit(main())
