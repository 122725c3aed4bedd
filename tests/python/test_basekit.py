"""_BaseKit as Python code sees it: its static operations with their keyword
arguments and defaults, the string and list helpers, the log-file path, and the
reports each makes (printed in release mode as one line of the signed code)."""
import os
import re

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base import basekit
from velmorrte._zoln._rfw.fwssys.fwcore.base.basekit import _BaseKit as Kit

NAME = re.compile(r"^velmor_log__\d\d_\d\d_\d\d_\d{3}(_\d+)?\.txt$")


def test_kit_is_a_plain_namespace_of_static_operations():
    operations = ["_TypeName", "_IsInstance", "_GetAttribute", "_GetNumAttributes", "_CheckRange", "_CheckMinRange",
                  "_CheckMaxRange", "_MkDir", "_GetLogFilePath", "_GetIndex", "_GetMaxLen", "_IsNonEmptyString",
                  "_IsIdentifier", "_ToBool", "_DeCapialize", "_ReplaceSubstring"]
    assert [name for name in vars(Kit) if name in operations] == operations
    assert all(isinstance(vars(Kit)[name], staticmethod) for name in operations)
    assert Kit.__bases__ == (object,)
    for name in ("os", "inspect", "datetime", "logapi", "_CommonDefines", "_EFwErrorCode", "_EFwPhraseID", "_FwTDbCore"):
        assert hasattr(basekit, name), name


@pytest.mark.parametrize("call, result, expected", [
    pytest.param(lambda: Kit._IsInstance(5, str), False, ["FTL -10103"], id="is-instance-reports-by-default"),
    pytest.param(lambda: Kit._IsInstance(obj_=5, class_=[str], bThrowx_=False), False, [], id="is-instance-keywords"),
    pytest.param(lambda: Kit._GetAttribute(None, "x"), None, ["FTL -10104"], id="get-attribute-none"),
    pytest.param(lambda: Kit._GetNumAttributes(Kit, ("x",)), -1, ["FTL -10106"], id="num-attributes-tuple"),
    pytest.param(lambda: Kit._CheckRange(0, 1, 10), False, ["FTL -10109"], id="range-below"),
    pytest.param(lambda: Kit._CheckRange(float("nan"), 1, 10), False, ["FTL -10108"], id="range-nan"),
    pytest.param(lambda: Kit._CheckRange(7, minrange_=10, maxrange_=5, bThrowx_=0), False, [], id="range-crossed-off"),
    pytest.param(lambda: Kit._MkDir(5, bThrowx_=None), False, [], id="mkdir-switch-by-truth"),
])
def test_checks_take_keywords_and_report_by_default(reports, call, result, expected):
    assert call() == result
    assert reports() == expected


NOT_A_NUMBER = [1]  # an element without a length


@pytest.mark.parametrize("call, expected", [
    pytest.param(lambda: Kit._GetIndex([3, 5, 3], 3), 0, id="index-first-match"),
    pytest.param(lambda: Kit._GetIndex([3], 4), -1, id="index-no-match"),
    pytest.param(lambda: Kit._GetIndex((3,), 3), -1, id="index-tuple-is-no-list"),
    pytest.param(lambda: Kit._GetIndex(None, 3), -1, id="index-none"),
    pytest.param(lambda: Kit._GetMaxLen({"ab": 1, "cde": 22222}), 3, id="max-len-of-keys"),
    pytest.param(lambda: Kit._GetMaxLen(["a", "bcd", ""]), 3, id="max-len-of-list"),
    pytest.param(lambda: Kit._GetMaxLen(("abc",)), 0, id="max-len-tuple"),
    pytest.param(lambda: Kit._GetMaxLen("abc"), 0, id="max-len-string"),
    pytest.param(lambda: Kit._DeCapialize("ABCdef"), "aBCdef", id="decap-first-only"),
    pytest.param(lambda: Kit._DeCapialize("URLPath"), "uRLPath", id="decap-acronym"),
    pytest.param(lambda: Kit._DeCapialize("X"), "x", id="decap-one-char"),
    pytest.param(lambda: Kit._DeCapialize("\u0130x"), "i\u0307x", id="decap-two-char-lower"),
    pytest.param(lambda: Kit._DeCapialize("x"), "x", id="decap-lower-already"),
    pytest.param(lambda: Kit._DeCapialize(""), "", id="decap-empty"),
    pytest.param(lambda: Kit._DeCapialize("_Abc"), "_Abc", id="decap-underscore"),
    pytest.param(lambda: Kit._DeCapialize("9Lives"), "9Lives", id="decap-digit"),
    pytest.param(lambda: Kit._ReplaceSubstring("a.b.c", ".", "/"), "a/b.c", id="replace-first"),
    pytest.param(lambda: Kit._ReplaceSubstring("a.b.c", ".", "/", 5), "a/b/c", id="replace-count-beyond"),
    pytest.param(lambda: Kit._ReplaceSubstring("a.b.c", ".", "/", count_=2**70), "a/b/c", id="replace-huge-count"),
    pytest.param(lambda: Kit._ReplaceSubstring("a.b.c", ".", "/", 0), "a.b.c", id="replace-count-zero"),
    pytest.param(lambda: Kit._ReplaceSubstring("a.b.c", ".", "/", -1), "a.b.c", id="replace-count-negative"),
    pytest.param(lambda: Kit._ReplaceSubstring("a.b.c", ".", None), "ab.c", id="replace-with-none"),
    pytest.param(lambda: Kit._ReplaceSubstring("aaa", "aa", "b"), "ba", id="replace-no-overlap"),
])
def test_list_and_string_helpers(reports, call, expected):
    assert call() == expected
    assert reports() == []


@pytest.mark.parametrize("call, error", [
    pytest.param(lambda: Kit._GetMaxLen([]), ValueError, id="max-len-empty-list"),
    pytest.param(lambda: Kit._GetMaxLen({}), ValueError, id="max-len-empty-dict"),
    pytest.param(lambda: Kit._GetMaxLen(NOT_A_NUMBER), TypeError, id="max-len-no-length"),
    pytest.param(lambda: Kit._GetIndex([float("nan"), RaisingEq()], 1), RuntimeError, id="index-failing-eq"),
])
def test_host_errors_pass_through_without_report(reports, call, error):
    with pytest.raises(error):
        call()
    assert reports() == []


class RaisingEq:
    def __eq__(self, other):
        raise RuntimeError("eq")


# (check, argument, result, code reported with bThrowx_=True)
STRING_CHECKS = [
    pytest.param(Kit._IsNonEmptyString, "  ", False, "-10034", id="blanks"),
    pytest.param(Kit._IsNonEmptyString, "", False, "-10034", id="empty"),
    pytest.param(Kit._IsNonEmptyString, None, False, "-10032", id="none-is-no-string"),
    pytest.param(Kit._IsNonEmptyString, 7, False, "-10032", id="int-is-no-string"),
    pytest.param(Kit._IsNonEmptyString, " a ", True, None, id="content"),
    pytest.param(Kit._IsIdentifier, "task_1", True, None, id="identifier"),
    pytest.param(Kit._IsIdentifier, "class", True, None, id="keyword-is-identifier"),
    pytest.param(Kit._IsIdentifier, "1task", False, "-10089", id="leading-digit"),
    pytest.param(Kit._IsIdentifier, "my-task", False, "-10089", id="dash"),
    pytest.param(Kit._IsIdentifier, "", False, "-10089", id="empty-identifier"),
    pytest.param(Kit._IsIdentifier, 5, False, "-10089", id="int-identifier"),
    pytest.param(Kit._IsIdentifier, None, False, "-10089", id="none-identifier"),
    pytest.param(Kit._ToBool, "true", True, None, id="true"),
    pytest.param(Kit._ToBool, "false", False, None, id="false"),
    pytest.param(Kit._ToBool, "True", False, "-10090", id="capital-true"),
    pytest.param(Kit._ToBool, " true", False, "-10090", id="leading-blank"),
    pytest.param(Kit._ToBool, "1", False, "-10090", id="digit"),
    pytest.param(Kit._ToBool, "\udcff", False, "-10090", id="lone-surrogate"),
    pytest.param(Kit._ToBool, True, False, "-10090", id="bool-is-no-string"),
    pytest.param(Kit._DeCapialize, 42, None, "-10103", id="decap-no-string"),
]


@pytest.mark.parametrize("check, argument, result, code", STRING_CHECKS)
def test_string_checks_are_silent_by_default_and_report_on_request(reports, check, argument, result, code):
    assert check(argument) == result
    assert reports() == []
    assert check(argument, bThrowx_=True) == result
    assert reports() == ([] if code is None else [f"FTL {code}"])


def test_non_empty_string_strips_only_a_copy_and_on_request():
    value = "  "
    assert Kit._IsNonEmptyString(value, bStripBefore_=False) is True
    assert value == "  "


@pytest.mark.parametrize("args", [
    pytest.param(("", "x", "y", 0), id="empty-string-before-count"),
    pytest.param(("abc", "", "y"), id="empty-old"),
    pytest.param(("abc", "b", 5), id="new-no-string"),
    pytest.param(("abc", "b", "y", 2.0), id="count-no-int"),
    pytest.param((None, "b", "y"), id="string-none"),
])
def test_replace_substring_always_reports_a_failure(reports, args):
    assert Kit._ReplaceSubstring(*args) is None
    assert reports() == ["FTL -10091"]


# ---- Log-file path, in a working directory with a sub-directory and a file

@pytest.fixture
def workdir(tmp_path, monkeypatch):
    (tmp_path / "sub").mkdir()
    (tmp_path / "file.log").write_text("")
    monkeypatch.chdir(tmp_path)
    return str(tmp_path)


def default_in(directory, path):
    head, name = os.path.split(path)
    return head == directory and NAME.match(name) is not None


@pytest.mark.parametrize("argument, where", [
    pytest.param((), "", id="no-argument"),
    pytest.param((None,), "", id="none"),
    pytest.param(("",), "", id="empty"),
    pytest.param(("sub",), "sub", id="relative-directory"),
    pytest.param(("sub/",), "sub", id="trailing-separator"),
    pytest.param(("./sub/../sub",), "sub", id="normalised"),
])
def test_directory_gets_the_default_file_name(workdir, argument, where):
    assert default_in(os.path.join(workdir, where).rstrip(os.sep), Kit._GetLogFilePath(*argument))


@pytest.mark.parametrize("argument, expected", [
    pytest.param("file.log", "file.log", id="existing-file"),
    pytest.param("./sub/../file.log", "file.log", id="existing-file-normalised"),
    pytest.param("missing/out.txt", "missing/out.txt", id="missing-path-is-a-file"),
    pytest.param("../nowhere.txt", "../nowhere.txt", id="parent-component-kept"),
])
def test_other_paths_are_made_absolute_and_nothing_is_created(workdir, argument, expected):
    assert Kit._GetLogFilePath(filePath_=argument) == os.path.join(workdir, expected)
    assert not os.path.exists("missing")


def test_default_names_never_repeat_and_never_name_an_existing_file(workdir):
    paths = [Kit._GetLogFilePath(workdir) for _ in range(50)]
    assert len(set(paths)) == len(paths)
    assert all(default_in(workdir, path) for path in paths)
    for path in paths:
        open(path, "w").close()
    later = [Kit._GetLogFilePath(workdir) for _ in range(50)]
    assert not set(later) & set(paths)
    assert not any(os.path.exists(path) for path in later)


def test_path_errors_of_the_host_pass_through(workdir):
    with pytest.raises(TypeError):
        Kit._GetLogFilePath(5)
