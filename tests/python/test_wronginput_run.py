"""Wrong input of an application gets the answer and the log line the framework gives
for it: a refused value is refused with its report, a text the framework keeps is printed
with what UTF-8 cannot carry escaped, and no C++ text, lost line or hang takes their
place. Each case runs wronginput_child.py in a fresh interpreter, all side by side under
the runs' time limit."""
import pytest

from scriptruns import Results, RunScriptTogether

SCRIPT = "tests/python/wronginput_child.py"
ESCAPED = r"\udcff\ud800"  # the child's lone surrogates as a line shows them
LEAKS = ["bad_cast", "conversion error", "basic_string", "Unexpected RuntimeError", "Traceback"]
CASES = ["sends", "log-calls", "alias", "process-lists", "oversized-result", "exit-in-join"]


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """case -> results of its run; the file-sink case also gives its log file's text."""
    logFile = tmp_path_factory.mktemp("wronginput") / "sink.log"
    argsList = [(case,) for case in CASES] + [("file-sink", str(logFile))]
    done = RunScriptTogether(SCRIPT, argsList)
    results = {args[0]: Results(run) for args, run in zip(argsList, done)}
    results["file-sink"]["file"] = logFile.read_text(encoding="utf-8") if logFile.exists() else ""
    return results


def Lines(results_, fragment_):
    return [line for line in results_["output"].splitlines() if fragment_ in line]


@pytest.mark.parametrize("case", CASES + ["file-sink"])
def test_no_cpp_text_reaches_the_application_and_the_run_ends(runs, case):
    results = runs[case]
    assert results["rc"] == 0, results["output"]
    assert [leak for leak in LEAKS if leak in results["output"]] == [], results["output"]


def test_a_label_or_cluster_without_utf8_form_is_refused_as_any_wrong_id(runs):
    results = runs["sends"]
    assert results["result"] == [0, 0, 0, 0], results["output"]
    refusals = Lines(results, "Message request refused: invalid")
    assert len(refusals) == 4 and all(ESCAPED in line for line in refusals), results["output"]


def test_log_and_error_calls_keep_the_application_text_escaped(runs):
    results = runs["log-calls"]
    assert results["result"] == [None] * 5, results["output"]
    for kind in ["warning", "error", "error-ec", "task-error", "task-error-ec"]:
        assert Lines(results, f"{kind} {ESCAPED} kept"), (kind, results["output"])


def test_an_alias_name_without_utf8_form_is_refused_with_its_report(runs):
    results = runs["alias"]
    assert results["result"] == [None, None], results["output"]
    assert Lines(results, f"XERR(-20267): The alias name '{ESCAPED}' is not valid."), results["output"]


def test_the_log_service_survives_a_text_without_utf8_form_in_the_file_sink(runs):
    results = runs["file-sink"]
    assert results["result"] == "returned" and results["lifecycle-free-of-failures"], results["output"]
    assert f"first {ESCAPED} kept" in results["file"] and "after" in results["file"], results["file"]


def test_wrong_entries_of_a_process_list_are_refused_with_one_line_each(runs):
    results = runs["process-lists"]
    assert results["result"] == [(0, []), (0, []), 0, -1, -1], results["output"]
    assert len(Lines(results, "JoinProcesses: not joined:")) == 2, results["output"]
    assert Lines(results, f"got {ESCAPED}.") and Lines(results, f"terminate: {ESCAPED}."), results["output"]


def test_a_childs_report_in_our_line_ends_with_one_period(runs):
    results = runs["oversized-result"]
    assert results["result"] == [True, True], results["output"]
    line, = Lines(results, "-20254")
    assert line.endswith(" bytes, more than the maximum of 1024."), line


def test_an_exception_ending_a_join_is_named_in_its_fatal_line(runs):
    results = runs["exit-in-join"]
    assert results["result"] is False, results["output"]
    assert Lines(results, "FTL(-10019): Unhandled exception SystemExit[") and not Lines(results, "FTL(-10019): -"), \
        results["output"]
