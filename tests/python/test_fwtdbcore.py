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


@pytest.mark.parametrize("entry", [pytest.param(b"00", id="bytes"), pytest.param(None, id="none")])
def test_hex_decode_of_a_non_string_is_none(entry):
    assert CORE._HexDecode(ID.eInvalidText, entry) is None


def test_hex_decode_of_a_foreign_entry_raises():
    entry = fwphrasedef._GetFwPhraseDefines()[ID.eInvalidText]
    with pytest.raises(ValueError):
        CORE._HexDecode(list(ID)[1], entry)


def test_foreign_argument_prints_and_gives_no_text_in_the_build_tree(capsys):
    CORE.GetText(ID.eInvalidText)
    assert CORE.GetText(3) is None  # the build tree is a source tree: release mode off
    assert capsys.readouterr().out == "[FwTDB] Invalid fw text id object: int\n\n"
    assert not CORE.IsTextAvailable(3)


def test_cipher_state_opens_an_entry_with_its_nonce():
    cd = CORE._GCD()
    assert len(cd._bn) == 8 and 0 <= cd._dnb <= 0xFFFF
    entry = fwphrasedef._GetFwPhraseDefines()[ID.eInvalidText]
    nonce = cd._bn + (cd._dnb + ID.eInvalidText.value).to_bytes(4, "big")
    assert cd._cc.decrypt(nonce, bytes.fromhex(entry), None).decode() == CORE.GetText(ID.eInvalidText)
