"""Seeded random calls of an application on a started framework, in a child process
with a watchdog (apifuzz.py): no call crashes, hangs, leaks a C++ text or fails the
lifecycle, and a ping-pong works afterwards. The seed is printed; a seed that finds a
fault joins FIXED_SEEDS, which run every time."""
import os
import pathlib
import random
import subprocess
import sys

import pytest

DRIVER = pathlib.Path(__file__).with_name("apifuzz.py")
BUDGET_S = 5  # the random calls of one run; the framework's start and end come on top
WATCHDOG_S = 150  # the whole child; each call has its own limit inside
FIXED_SEEDS = [1, 2]
NEW_SEED = int(os.environ.get("VELMOR_FUZZ_SEED", random.randrange(1 << 30)))
CXX_TEXTS = ("std::", "nanobind", "bad_cast", "basic_string", "Unexpected RuntimeError in API call",
             "conversion error!", "terminate called")


@pytest.mark.parametrize("seed", FIXED_SEEDS + [NEW_SEED])
def test_random_application_calls(seed, tmp_path):
    print(f"api fuzz seed {seed} (set VELMOR_FUZZ_SEED to repeat it)")
    try:
        child = subprocess.run([sys.executable, str(DRIVER), str(seed), str(BUDGET_S)], cwd=tmp_path,
                               capture_output=True, text=True, timeout=WATCHDOG_S)
    except subprocess.TimeoutExpired as xcp:
        pytest.fail(f"seed {seed}: no end within {WATCHDOG_S} s\n{xcp.stdout}\n{xcp.stderr}")
    out = child.stdout + child.stderr
    where = f"seed {seed}: exit {child.returncode}\n{child.stdout[-4000:]}\n{child.stderr[-6000:]}"
    assert child.returncode == 0 and "fuzz done" in child.stdout, where
    assert "FINDING:" not in out, where
    assert not [t for t in CXX_TEXTS if t in out], where
    assert "ping-pong: (True, 6, 5)" in child.stdout, where
    assert "lifecycle free of failures: True" in child.stdout, where
