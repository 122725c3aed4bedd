"""Runs a program of the repository in a fresh interpreter under a time limit, as a
user would start it: the framework's start freezes the configuration of its process."""
import pathlib
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]
RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it


def RunScript(path, *args):
    """The finished run of the script at path (relative to the repository)."""
    return subprocess.run([sys.executable, str(REPO / path), *args], capture_output=True, text=True, timeout=RUN_LIMIT_S)


def RunCode(code, limit_s=RUN_LIMIT_S):
    """The finished run of a program given as text, in a fresh interpreter."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=limit_s)


def Lines(out, prefix):
    """The lines of out that begin with prefix, without it."""
    return [line[len(prefix):] for line in out.splitlines() if line.startswith(prefix)]
