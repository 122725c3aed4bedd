"""How every benchmark program of bench/ prints. The framework starts as the examples
start it: its warnings, no start preamble, and colour codes only on a terminal (a file or
a pipe would get them raw). Each ratio of ours to the peer has one direction, named on its
line: the peer's time over ours, which is our rate over the peer's, so above 1 ours is
faster (or, of CPU, cheaper)."""
import sys

START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble"
if not sys.stdout.isatty():
    START_OPTIONS += " --disable-log-highlighting"

RATIO = "ratio (peer time / ours, our rate / peer's: above 1 ours is faster)"


def TimeRatio(ours_, peer_):
    """Of two times or CPU costs per unit: the peer's over ours."""
    return peer_ / ours_ if ours_ else float("inf")


def RateRatio(ours_, peer_):
    """Of two rates: ours over the peer's, the same direction as TimeRatio."""
    return ours_ / peer_ if peer_ else float("inf")
