"""The benchmark programs of bench/, each at a small size into a pipe, print as the
examples do: no colour code (RunProgram checks it), no start preamble, and every ratio of
ours to the peer in the one direction, named on its line."""
import runpy

import pytest

from scriptruns import REPO, RunProgram

RATIO = runpy.run_path(str(REPO / "bench" / "benchout.py"))["RATIO"]
PREAMBLE = "Framework start"  # the start preamble's heading

# Each program with arguments that keep its run to seconds.
PROGRAMS = {
    "msg_roundtrip": ["20"],
    "msg_delivery": ["20", "1"],
    "msg_reqresp": ["10", "2"],
    "msg_ring": ["200", "4"],
    "msg_scale": ["4"],
    "xtask_start": ["10", "1"],
    "dispatch_queued": ["1"],
    "idle_cost": ["0.2", "2"],
    "log_throughput": ["320", "1", "both"],
}


@pytest.mark.parametrize("program", PROGRAMS)
def test_a_benchmark_prints_as_the_examples_with_its_ratios_in_one_direction(program):
    done = RunProgram(f"bench/{program}.py", *PROGRAMS[program])
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    assert PREAMBLE not in out, out
    ratios = [line for line in out.splitlines() if "ratio" in line.lower()]
    assert ratios and all(RATIO in line for line in ratios), out


def test_every_benchmark_program_is_run_here():
    programs = {path.stem for path in (REPO / "bench").glob("*.py")} - {"benchout", "msgbench"}
    assert programs == set(PROGRAMS)
