"""_SerDes of basekinds2: byte dumps and back, and the serializer bound to a file."""
import gc
import pickle
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EPPVersion
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

S = bk2._SerDes


# ---- Byte dumps

def test_protocol_is_the_hosts_highest():
    assert S._SerDes__ppVersion is _EPPVersion(pickle.HIGHEST_PROTOCOL)
    assert S.SerializeObject(1)[:2] == bytes([0x80, pickle.HIGHEST_PROTOCOL])


@pytest.mark.parametrize("value", [0, "text", [1, {"k": (2, 3.5)}], b"\x00", {1, 2}])
def test_round_trip_gives_an_equal_copy(value):
    copy = S.DeserializeData(S.SerializeObject(value))
    assert copy == value and (copy is not value or isinstance(value, (int, str, bytes)))


def test_none_dump(reported, codes):
    assert S.SerializeObject(None) is None
    dump = S.SerializeObject(None, bAllowNone_=True)
    assert S.IsNoneDump(dump) and S.IsNoneDump(pickle.dumps(None, 0))
    assert S.DeserializeData(dump) is None
    assert reported() == codes(Code.FE_00932)


@pytest.mark.parametrize("user_error, code", [(True, Code.UE_00111), (False, Code.FE_00045)])
@pytest.mark.parametrize("unpicklable", [lambda: 1, threading.Lock()], ids=["lambda", "lock"])
def test_unpicklable_object_is_reported_once(reported, unpicklable, user_error, code, codes):
    assert S.SerializeObject(unpicklable, bTreatAsUserError_=user_error) is None
    assert reported() == codes(code)


@pytest.mark.parametrize("data, user_code, fatal_code", [
    pytest.param(None, Code.FE_00434, Code.FE_00434, id="none"),
    pytest.param("text", Code.FE_00434, Code.FE_00434, id="text"),
    pytest.param(bytearray(pickle.dumps(1)), Code.FE_00434, Code.FE_00434, id="bytearray"),
    pytest.param(b"", Code.UE_00112, Code.FE_00046, id="empty-bytes"),
    pytest.param(pickle.dumps([1, 2, 3])[:-3], Code.UE_00112, Code.FE_00046, id="truncated"),
])
def test_deserialize_refusals(reported, data, user_code, fatal_code, codes):
    assert S.DeserializeData(data, True) is None
    assert S.DeserializeData(data) is None
    assert reported() == codes(user_code, fatal_code)


@pytest.mark.parametrize("data", [b"", None, "x", pickle.dumps(0), pickle.dumps([None])])
def test_is_none_dump_is_false_for_anything_else(reported, data):
    assert S.IsNoneDump(data) is False
    assert reported() == []


# ---- The file serializer

@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "dumps.pkl")


def test_sequence_written_open_reads_back_in_order(path):
    s = S(path)
    for obj in "ABC":
        assert s.SerializeToFile(obj, autoCloseFile_=False)
    s.CloseFile()
    assert [s.DeserializeFromFile(False) for _ in range(4)] == ["A", "B", "C", None]
    assert s.SerializeToFile("D")  # closed after the final None: a new write opens


def test_each_auto_closed_write_truncates(path):
    s = S(path)
    s.SerializeToFile("first")
    s.SerializeToFile("second")
    assert s.DeserializeFromFile() == "second" and s.DeserializeFromFile() == "second"


def test_empty_file_ends_at_once_and_bad_content_is_reported(tmp_path, reported, codes):
    empty, bad = tmp_path / "empty", tmp_path / "bad"
    empty.write_bytes(b"")
    bad.write_bytes(b"not a dump")
    assert S(str(empty)).DeserializeFromFile() is None
    s = S(str(bad))
    assert s.DeserializeFromFile(False) is None
    assert s.SerializeToFile(1)  # the failed read closed the file
    assert reported() == codes(Code.FE_00009)


def test_missing_file_is_reported_and_missing_directories_are_created(tmp_path, reported, codes):
    assert S(str(tmp_path / "none.pkl")).DeserializeFromFile() is None
    deep = tmp_path / "a" / "b" / "c.pkl"
    assert S(str(deep)).SerializeToFile(7) and pickle.loads(deep.read_bytes()) == 7
    assert reported() == codes(Code.FE_00010)


def test_bare_file_name_is_written_in_the_working_directory_without_a_report(tmp_path, monkeypatch, reported):
    monkeypatch.chdir(tmp_path)
    s = S("bare.pkl")
    assert s.SerializeToFile([1]) and s.DeserializeFromFile() == [1]
    assert reported() == []


def test_failed_dump_leaves_no_partial_record(path, reported, codes):
    s = S(path)
    assert s.SerializeToFile("kept", autoCloseFile_=False)
    assert s.SerializeToFile(["long prefix" * 100, lambda: 1], autoCloseFile_=False) is False
    with open(path, "rb") as f:
        assert f.read() == pickle.dumps("kept", pickle.HIGHEST_PROTOCOL)
    assert [s.DeserializeFromFile(False) for _ in range(2)] == ["kept", None]
    assert reported() == codes(Code.FE_00008)


def test_opening_in_the_other_mode_is_refused(path, reported, codes):
    s = S(path)
    s.SerializeToFile(1, False)
    assert s.DeserializeFromFile() is None
    s.SerializeToFile(2, False)
    s.CloseFile()
    assert s.DeserializeFromFile(False) == 1
    assert s.SerializeToFile(3) is False
    assert s.DeserializeFromFile(False) == 2
    assert reported() == codes(Code.FE_00828, Code.FE_00829)


def test_none_arguments_and_missing_path(tmp_path, reported, codes):
    s = S(str(tmp_path / "never" / "f.pkl"))
    assert s.SerializeToFile(None) is False and s.Serialize(None) is None and s.Deserialize(None) is None
    assert not (tmp_path / "never").exists()
    pathless = S()
    assert pathless.DeserializeFromFile() is None and pathless.SerializeToFile(1) is False
    assert pathless.Deserialize(pathless.Serialize(5)) == 5
    assert reported() == codes(Code.FE_00437, Code.FE_00435, Code.FE_00436, Code.FE_00438, Code.FE_00438)


def test_instance_dump_failures_are_system_exceptions(reported, codes):
    s = S()
    assert s.Serialize(lambda: 1) is None and s.Deserialize(b"") is None
    assert reported() == codes(Code.FE_00006, Code.FE_00007)


def test_text_forms_and_binary_format(path):
    s = S(path, binaryFormat_=False)
    assert s.isBinaryFormat is True and s.filePath == path
    assert s._ToString(bPropsOnly_=True) == f"binary=True, file={path}"
    assert s.ToString() == str(s) == f"SerDes[binary=True, file={path}]"
    assert S().ToString() == "SerDes[binary=True]"
    s.SerializeToFile(1, False)
    s.SerializeToFile(2)
    with open(path, "rb") as f:
        assert f.read(2) == bytes([0x80, pickle.HIGHEST_PROTOCOL])  # opened in binary mode


def test_clean_up_closes_and_forgets_the_path(path, reported, codes):
    s = S(path)
    s.SerializeToFile(1, False)
    s.CleanUp()
    assert s.filePath is None and s._bCleanedUp is True
    assert s.SerializeToFile(2) is False and s.Serialize(3) is not None
    assert reported() == codes(Code.FE_00438)


def test_serializer_is_a_counted_framework_object_with_replaceable_hooks(path):
    count = lambda: bk2._AOCommon._AOCommon__totalNumMissingManagedCleanup  # noqa: E731
    calls = []

    class Logged(S):
        def _CleanUp(self):
            calls.append("own")
            super()._CleanUp()

    logged = Logged(path)
    assert isinstance(logged, bk2._AbsObject)
    logged.CleanUp()
    logged.CleanUp()
    assert calls == ["own"] and logged.filePath is None
    before = count()
    S(path)
    gc.collect()
    assert count() == before + 1
