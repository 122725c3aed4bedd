"""The text database as Python code sees it."""
import enum

import pytest

from velmorrte._zoln._rfw.fwtdb import fwphrasedef, fwphraseid, fwtdbcore

ID = fwphraseid._EFwPhraseID
CORE = fwtdbcore._FwTDbCore
STATUS = fwtdbcore._ETextDBCreateStatus


def test_create_status_enumeration():
    assert issubclass(STATUS, enum.Enum) and not issubclass(STATUS, int)
    assert [(s.name, s.value) for s in STATUS] == [
        ("eTDBIdle", 0), ("eTDBCreated", 1), ("eTDBFailed", 2), ("eTDBDestroyed", 3)]
    assert [s.name for s in STATUS if s.isTDBCreated] == ["eTDBCreated"]
    assert STATUS.eTDBFailed.isTDBFailed and not STATUS.eTDBFailed.isTDBIdle


def test_provider_gives_a_fresh_table_of_hex_entries():
    first = fwphrasedef._GetFwPhraseDefines()
    assert list(first) == list(ID)
    assert all(isinstance(entry, str) and bytes.fromhex(entry) for entry in first.values())
    first.clear()
    assert len(fwphrasedef._GetFwPhraseDefines()) == len(ID)


def test_lookup_decrypts_and_the_store_hands_out_enciphered_entries():
    text = CORE.GetText(ID.eInvalidText)
    assert isinstance(text, str) and text
    assert CORE.GetCreateStatus() is STATUS.eTDBCreated
    first_fetch, created = CORE._GetDBTimestamps()
    assert first_fetch <= created
    entry = fwtdbcore._FwTextDB._CreateDB()._GetFwText(ID.eInvalidText)
    assert CORE._HexDecode(ID.eInvalidText, entry) == text
    assert CORE._HexDecode(ID.eInvalidText, entry.upper()) == text


@pytest.mark.parametrize("fw_txt_id, entry", [
    pytest.param(ID.eInvalidText, b"00", id="bytes"),
    pytest.param(ID.eInvalidText, None, id="none"),
    pytest.param(None, None, id="none-for-both"),
])
def test_hex_decode_of_a_non_string_is_none(fw_txt_id, entry):
    assert CORE._HexDecode(fw_txt_id, entry) is None


ENTRY = fwphrasedef._GetFwPhraseDefines()[ID.eInvalidText]


@pytest.mark.parametrize("fw_txt_id, entry, error", [
    pytest.param(list(ID)[1], ENTRY, ValueError, id="entry-of-another-id"),
    pytest.param(ID.eInvalidText, "\udc80" + ENTRY, ValueError, id="lone-surrogate"),
    pytest.param(None, ENTRY, TypeError, id="no-text-id"),
    pytest.param(0, ENTRY, TypeError, id="value-of-a-text-id"),
])
def test_hex_decode_refusals_raise(fw_txt_id, entry, error):
    with pytest.raises(error):
        CORE._HexDecode(fw_txt_id, entry)


class Outer:
    class Inner:
        pass


@pytest.mark.parametrize("arg, type_name", [
    pytest.param(3, "int", id="int"),
    pytest.param(None, "NoneType", id="none"),
    pytest.param(Outer.Inner(), "Inner", id="nested-class"),
    pytest.param(STATUS.eTDBIdle, "_ETextDBCreateStatus", id="member-of-another-enumeration"),
])
def test_foreign_argument_prints_its_type_name_and_gives_no_text_in_the_build_tree(capsys, arg, type_name):
    CORE.GetText(ID.eInvalidText)
    store = fwtdbcore._FwTextDB._CreateDB()
    capsys.readouterr()
    line = f"[FwTDB] Invalid fw text id object: {type_name}\n\n"
    assert CORE.GetText(arg) is None  # the build tree is a source tree: release mode off
    assert capsys.readouterr().out == line
    assert store._GetFwText(arg) is None
    assert capsys.readouterr().out == line
    assert not CORE.IsTextAvailable(arg) and not store._IsFwTextAvailable(arg)
    assert capsys.readouterr().out == ""


def test_flags_are_taken_by_their_truth_value(capsys):
    CORE.GetText(ID.eInvalidText)
    capsys.readouterr()
    assert CORE._CreateDB("yes", bReCreate_=None) is True
    assert fwtdbcore._FwTextDB._CreateDB(1, bReCreate_=[])._dbSize == len(ID)
    assert capsys.readouterr().out == "[FwTDB] Violation against singleton of text DB.\n\n"


def test_store_and_cipher_state_can_be_constructed(capsys):
    CORE.GetText(ID.eInvalidText)
    capsys.readouterr()
    refused = fwtdbcore._FwTextDB(0, bReCreate_=None)
    assert capsys.readouterr().out == "[FwTDB] Violation against singleton of text DB.\n\n"
    assert refused._fwTextList is None and refused._dbSize == 0
    assert refused._GetFwText(ID.eInvalidText) is None and not refused._IsFwTextAvailable(ID.eInvalidText)
    refused._Destroy(onFailure_="")  # an invalid store holds nothing to release
    assert CORE.GetCreateStatus() is STATUS.eTDBCreated and CORE.GetText(ID.eInvalidText)
    cd, state = CORE._CD(), CORE._GCD()
    assert (cd._bn, cd._dnb) == (state._bn, state._dnb)
    nonce = cd._bn + (cd._dnb + ID.eInvalidText.value).to_bytes(4, "big")
    assert cd._cc.decrypt(nonce, bytes.fromhex(ENTRY), None).decode() == CORE.GetText(ID.eInvalidText)


def test_construction_while_idle_makes_the_singleton(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwtdb import fwtdbcore
        from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as ID
        store = fwtdbcore._FwTextDB(True)
        assert fwtdbcore._FwTextDB._GetCreateStatus().isTDBCreated
        assert store._dbSize == len(ID) and store._GetFwText(ID.eInvalidText)
    """)


@pytest.mark.parametrize("associated_data, opens", [
    pytest.param(None, True, id="none"),
    pytest.param(b"", True, id="empty"),
    pytest.param(b"x", False, id="foreign"),
])
def test_cipher_object_authenticates_the_associated_data(associated_data, opens):
    cd = CORE._GCD()
    nonce = cd._bn + (cd._dnb + ID.eInvalidText.value).to_bytes(4, "big")
    if opens:
        assert cd._cc.decrypt(nonce, bytes.fromhex(ENTRY), associated_data).decode() == CORE.GetText(ID.eInvalidText)
    else:
        with pytest.raises(ValueError, match="invalid tag"):
            cd._cc.decrypt(nonce, bytes.fromhex(ENTRY), associated_data)


def test_cipher_state_opens_an_entry_with_its_nonce():
    cd = CORE._GCD()
    assert len(cd._bn) == 8 and 0 <= cd._dnb <= 0xFFFF
    entry = fwphrasedef._GetFwPhraseDefines()[ID.eInvalidText]
    nonce = cd._bn + (cd._dnb + ID.eInvalidText.value).to_bytes(4, "big")
    assert cd._cc.decrypt(nonce, bytes.fromhex(entry), None).decode() == CORE.GetText(ID.eInvalidText)


@pytest.mark.parametrize("first", [
    pytest.param("velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable", id="invocable-first"),
    pytest.param("velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2", id="core-types-first"),
    pytest.param("velmorrte._zoln._rfw.fwtdb.fwtdbcore", id="text-module-first"),
])
def test_the_root_is_found_whatever_module_loads_first(run_fresh, first):
    """A lookup made while the text module's loads are still loading finds the package root
    all the same, so a lazy creation takes the install flag (off in the build tree)."""
    result = run_fresh(f"""
        import {first}
        from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore, _EFwPhraseID
        root, installed = _FwTDbCore._GetVelmorRootAbsPath()
        assert root.endswith("velmorrte") and installed is False, (root, installed)
        assert _FwTDbCore.GetText(_EFwPhraseID.eInvalidText) is not None
    """)
    assert "vmo root path" not in result.stdout


def test_the_text_module_binds_its_loads_and_its_class_constructs():
    import enum
    import os
    import time
    from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _CommonDefines
    assert (fwtdbcore.os, fwtdbcore.time) == (os, time)
    assert (fwtdbcore.Enum, fwtdbcore.unique, fwtdbcore.auto) == (enum.Enum, enum.unique, enum.auto)
    assert fwtdbcore._CommonDefines is _CommonDefines
    assert fwtdbcore._GetFwPhraseDefines is fwphrasedef._GetFwPhraseDefines
    assert isinstance(CORE(), CORE)
