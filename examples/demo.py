"""The demo: imports every deliverable and prints what the framework reports
about itself and the host. It grows into a small application as the framework
can run tasks."""

import importlib
import pathlib
import time


def deliverables():
    """The dotted module paths of all deliverables, from the build's table."""
    table = pathlib.Path(__file__).resolve().parents[1] / "src" / "velmorrte" / "deliverables.tsv"
    for line in table.read_text().splitlines():
        if line and not line.startswith("#"):
            yield line.split("\t")[1]


def main():
    started = time.perf_counter()
    modules = [importlib.import_module(path) for path in deliverables()]
    elapsed_ms = (time.perf_counter() - started) * 1000
    print(f"velmorrte: {len(modules)} deliverables imported in {elapsed_ms:.0f} ms")

    from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwVersion, _SystemInfo
    print(f"runtime version: {_FwVersion._GetRteVersionInfo()}")
    print(f"interpreter: Python {_SystemInfo._GetPythonVer()}, "
          f"{'without' if _SystemInfo._IsGilDisabled() else 'with'} the GIL, "
          f"{'supported' if _SystemInfo._IsPyVersionSupported() else 'not supported'}")
    print(f"platform: {_SystemInfo._GetPlatform()}, {_SystemInfo._GetCpuCoresCount()} CPU cores")


if __name__ == "__main__":
    main()
