"""The demo and the README's application, each in a fresh interpreter under a time
limit, as a user runs them; and the README shows that application and its output as
they are, but the end-of-run blocks it only names."""
import re

from demorun import CheckDemoRun
from scriptruns import END_OF_RUN, REPO, Printed, RunProgram

HELLO = "examples/hello.py"
RALLY = ["pong got 1", "ping got 2", "pong got 3", "ping got 4", "pong got 5", "ping got 6"]


def ReadmeBlock(language):
    """The first code block of the README written in language, without its fences."""
    readme = (REPO / "README.md").read_text()
    return re.search(rf"^```{language}\n(.*?)\n```$", readme, re.S | re.M).group(1)


def test_the_demo_runs_an_application_and_prints_its_results(tmp_path):
    log = tmp_path / "demo.log"
    CheckDemoRun(RunProgram("examples/demo.py", log), log)


def test_the_readme_application_prints_what_the_readme_shows():
    done = RunProgram(HELLO)
    out = done.stdout + done.stderr
    assert done.returncode == 0 and not done.stderr, out
    assert [line for line in done.stdout.splitlines() if " got " in line] == RALLY, out
    assert done.stdout.rstrip("\n").endswith("lifecycle free of failures: True"), out
    # The README leaves out the framework's summary and lifecycle result, which it names.
    blocks = END_OF_RUN.findall(done.stdout)
    assert len(blocks) == 2 and "Log summary (" in blocks[0] and "Lifecycle result: SUCCEEDED" in blocks[1], out
    assert Printed(done.stdout) == ReadmeBlock("text").splitlines(), out


def test_the_readme_shows_the_application_verbatim():
    assert ReadmeBlock("python") == (REPO / HELLO).read_text().rstrip("\n")
