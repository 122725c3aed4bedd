"""A cycle of Python objects that passes through C++ objects that instances carry is
freed by the collector: a task configuration names its callback instance and its
mirror record, the mirror names the configuration, and each may lead back again."""
import gc
import weakref

import pytest

from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _UTaskMirror
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt


class Peer:
    """Stands for the application's side of a task; names the configuration."""


def CallbackInstance(peer_):
    return _XTaskSetupExt(None, False, peer_)


def MirrorRecord(peer_):
    cfg = _XTaskSetupExt()
    cfg._utaskMirror = peer_
    return cfg


def MirrorOfConfiguration(peer_):
    cfg = CallbackInstance(peer_)
    cfg._utaskMirror = _UTaskMirror(None, cfg, "alias")
    return cfg


LINKS = [
    pytest.param(CallbackInstance, id="callback-instance"),
    pytest.param(MirrorRecord, id="mirror-record"),
    pytest.param(MirrorOfConfiguration, id="mirror-names-configuration"),
]


def Cycle(link_):
    """A weak reference to a peer that names its configuration, which leads back to the
    peer; nothing else holds either."""
    peer = Peer()
    peer.cfg = link_(peer)
    return weakref.ref(peer)


@pytest.mark.parametrize("link", LINKS)
def test_dropped_cycle_is_collected(link):
    peer = Cycle(link)
    gc.collect()
    assert peer() is None


@pytest.mark.parametrize("link", LINKS)
def test_cycle_still_held_is_kept_whole(link):
    held = Cycle(link)()
    gc.collect()
    assert held.cfg._rcTaskInst is held or held.cfg._utaskMirror is held
