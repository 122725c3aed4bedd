"""Runs a program of the repository in a fresh interpreter under a time limit, as a
user would start it: the framework's start freezes the configuration of its process."""
import ast
import pathlib
import re
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]
RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it


def RunScript(path, *args):
    """The finished run of the script at path (relative to the repository)."""
    return subprocess.run([sys.executable, str(REPO / path), *args], capture_output=True, text=True, timeout=RUN_LIMIT_S)


COLOUR_CODE = "\x1b["  # opens a terminal colour code, raw bytes in a file or a pipe
TIME_OF_DAY = re.compile(r"\d\d:\d\d:\d\d\.\d\d\d")
# The framework's summary and lifecycle result: each a block framed by two rules of 80 dashes.
END_OF_RUN = re.compile(r"^-{80}\n.*?^-{80}\n", re.S | re.M)


def Printed(out):
    """The lines of out without the end-of-run blocks and blank lines, times of day
    written as the docs write them (hh:mm:ss.mmm)."""
    return [TIME_OF_DAY.sub("hh:mm:ss.mmm", line) for line in END_OF_RUN.sub("", out).splitlines() if line.strip()]


def RunProgram(path, *args):
    """The finished run of a program as its user runs it (an example, a program of the
    guide), checked to print no colour code, since its output goes to a pipe here."""
    done = RunScript(path, *args)
    assert COLOUR_CODE not in done.stdout + done.stderr, done.stdout + done.stderr
    return done


def RunCode(code, limit_s=RUN_LIMIT_S):
    """The finished run of a program given as text, in a fresh interpreter."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=limit_s)


def RunScriptTogether(path, argsList, limit_s=RUN_LIMIT_S):
    """The finished runs of the script at path, one per argument tuple, side by side; a
    run still going at the time limit is killed and gives exit code None."""
    procs = [subprocess.Popen([sys.executable, str(REPO / path), *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True) for args in argsList]
    done = []
    for args, proc in zip(argsList, procs):
        try:
            out, err = proc.communicate(timeout=limit_s)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            proc.returncode = None
        done.append(subprocess.CompletedProcess([path, *args], proc.returncode, out, err))
    return done


def Lines(out, prefix):
    """The lines of out that begin with prefix, without it."""
    return [line[len(prefix):] for line in out.splitlines() if line.startswith(prefix)]


def Results(done):
    """name -> value of every "name: value" line a finished run printed, the value read as
    a literal; the run's exit code under 'rc' and its whole output under 'output'."""
    results = {"rc": done.returncode, "output": done.stdout + done.stderr}
    for line in done.stdout.splitlines():
        name, sep, value = line.partition(": ")
        if sep and name.replace("-", "").isalpha():
            try:
                results[name] = ast.literal_eval(value)
            except (ValueError, SyntaxError):
                pass
    return results
