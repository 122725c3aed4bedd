"""The argument reader: the host's argparse with parse errors kept in the reader, its
error and exit hooks, and the namespace it fills."""
import argparse
import gettext

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base import fwargreader as ar

Reader = ar._FwArgReader


@pytest.fixture
def reader():
    r = Reader("prog")
    r.AddArgument("--level", action="store", default="info", choices=["info", "debug"])
    r.AddArgument("--quiet", action="store_true", default=False)
    return r


def test_is_the_hosts_parser_with_its_defaults():
    r = Reader()
    assert isinstance(r, argparse.ArgumentParser)
    assert (r.add_help, r.allow_abbrev, r.exit_on_error, r.argument_default) == (False, False, False, None)
    assert r.prefix_chars == "-" and r.conflict_handler == "error" and r.formatter_class is argparse.HelpFormatter
    assert (r.isErrorFree, r.errorMessage) == (True, None)
    assert ar._PyArgumentParser is argparse.ArgumentParser and ar._ is gettext.gettext


def test_parameters_pass_to_the_host_by_keyword():
    r = Reader(prog_="p", description_="d", epilog_="e", prefixChars_="+", bAddHelp_=True, bAllowAbbrev_=True,
               bExitOnError_=True)
    assert (r.prog, r.description, r.epilog, r.prefix_chars, r.add_help, r.allow_abbrev, r.exit_on_error) == (
        "p", "d", "e", "+", True, True, True)


def test_add_argument_answers_none(reader):
    assert reader.AddArgument("--other") is None


def test_parse_of_nothing_gives_the_defaults(reader):
    ns = reader.Parse([])
    assert type(ns) is ar._ParsedNamespace
    assert vars(ns) == {"level": "info", "quiet": False}
    assert reader.isErrorFree


def test_parse_fills_the_callers_namespace(reader):
    mine = ar._ParsedNamespace()
    assert reader.Parse(["--level", "debug"], mine) is mine
    assert mine.level == "debug"


@pytest.mark.parametrize("args, prefix", [
    pytest.param(["--level", "x"], "argument --level: invalid choice", id="bad-choice"),
    pytest.param(["--nope"], "unrecognized arguments: --nope", id="unknown"),
    pytest.param(["--level"], "argument --level: expected one argument", id="missing-value"),
    pytest.param(["--lev", "info"], "unrecognized arguments: --lev info", id="no-abbreviation"),
])
def test_argument_errors_are_recorded_not_raised(reader, args, prefix):
    ns = reader.Parse(args)
    assert isinstance(ns, ar._ParsedNamespace)
    assert not reader.isErrorFree
    expected = argparse.ArgumentParser(prog="prog", add_help=False, allow_abbrev=False, exit_on_error=False)
    expected.add_argument("--level", default="info", choices=["info", "debug"])
    expected.add_argument("--quiet", action="store_true")
    with pytest.raises(argparse.ArgumentError) as host:
        expected.parse_args(args)
    assert reader.errorMessage == str(host.value)
    assert reader.errorMessage.startswith(prefix)


def test_errors_count_until_cleared(reader):
    reader.Parse(["--level", "x"])
    reader.Parse(["--nope"])
    assert reader.errorMessage == "unrecognized arguments: --nope"
    reader.ClearError()
    assert (reader.isErrorFree, reader.errorMessage) == (True, None)


def test_error_hook_records_and_raises_a_plain_exception(reader):
    with pytest.raises(Exception) as raised:
        reader.error("boom")
    assert type(raised.value) is Exception
    assert raised.value.args == ("prog: error: boom\n",)
    assert reader.errorMessage == "prog: error: boom\n" and not reader.isErrorFree


def test_exit_hook_returns_without_the_flag(reader, capsys):
    assert reader.exit(0) is None
    assert reader.exit(1, "bye\n") is None
    assert capsys.readouterr().err == "bye\n"


def test_help_action_prints_and_the_parse_goes_on(capsys):
    r = Reader("p", bAddHelp_=True)
    ns = r.Parse(["-h"])
    assert isinstance(ns, ar._ParsedNamespace)
    assert "usage: p" in capsys.readouterr().out


def test_with_the_flag_errors_end_the_process(run_fresh):
    run_fresh("""
        import sys, io
        from velmorrte._zoln._rfw.fwssys.fwcore.base.fwargreader import _FwArgReader
        r = _FwArgReader("p", bExitOnError_=True)
        sys.stderr = io.StringIO()
        try:
            r.error("bad")
        except SystemExit as e:
            assert e.code == 2, e.code
        else:
            raise AssertionError("no exit")
        text = sys.stderr.getvalue()
        assert text.startswith("usage: p") and text.endswith("p: error: bad\\n"), text
    """)


def test_usage_and_help_come_from_the_host(reader):
    assert reader.GetUsage() == reader.format_usage()
    assert reader.GetHelp() == reader.format_help()


def test_namespace_takes_any_attribute():
    ns = ar._ParsedNamespace()
    ns.anything = 1
    assert vars(ns) == {"anything": 1}
    with pytest.raises(TypeError):
        ar._ParsedNamespace(1)
