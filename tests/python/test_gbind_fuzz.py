"""Random requests through the API executor in a child process with a watchdog: no
crash, no request stuck, one report per refusal, nothing escapes but what may; before
any framework start, while one runs and after its end. The seed is printed; a seed that
finds a fault joins FIXED_SEEDS, which run every time."""
import os
import pathlib
import random
import subprocess
import sys

import pytest

DRIVER = pathlib.Path(__file__).with_name("gbindfuzz.py")
ROUNDS = 1500
WATCHDOG_S = 240  # the whole child; each request has its own limit of 10 s inside
# 978454707 found a request stuck for minutes on a pool value whose nesting shared its
# levels (a walk over it is exponential); the pool now nests each level once.
FIXED_SEEDS = [3, 11, 978454707]
NEW_SEED = int(os.environ.get("VELMOR_FUZZ_SEED", random.randrange(1 << 30)))


@pytest.mark.parametrize("phase", ["before-start", "while-running", "after-end"])
@pytest.mark.parametrize("seed", FIXED_SEEDS + [NEW_SEED])
def test_random_requests_through_the_executor(phase, seed, tmp_path):
    print(f"fuzz seed {seed} (set VELMOR_FUZZ_SEED to repeat it)")
    child = subprocess.run([sys.executable, str(DRIVER), phase, str(seed), str(ROUNDS)], cwd=tmp_path,
                           capture_output=True, text=True, timeout=WATCHDOG_S)
    assert child.returncode == 0, f"seed {seed}: exit {child.returncode}\n{child.stdout[-3000:]}\n{child.stderr[-5000:]}"
    assert "fuzz done" in child.stdout
