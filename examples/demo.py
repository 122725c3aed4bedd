"""The demo: imports every deliverable and prints what the framework reports
about the host. It grows into a small application as the framework can run tasks."""

import importlib
import pathlib
import platform
import sys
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
    print(f"interpreter: {platform.python_implementation()} {platform.python_version()}"
          f" ({'free-threaded' if not getattr(sys, '_is_gil_enabled', lambda: True)() else 'with GIL'})")
    print(f"platform: {platform.system()} {platform.machine()}")


if __name__ == "__main__":
    main()
