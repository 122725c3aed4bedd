"""Runs every benchmark, one process per bench file (and per start method of the child-process
benchmarks, whose start methods must not share a process), the message benchmarks
(msg_roundtrip.py, msg_reqresp.py, msg_ring.py), the log's throughput (log_throughput.py)
and the framework at rest of idle_cost.py, then prints each figure of ours beside the
peer's and the ratio.

    ./dev bench [FILTER]     # FILTER: a regular expression over benchmark names
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

TOP = pathlib.Path(__file__).resolve().parents[1]
BENCH_DIR = TOP / "bench"
# A peer's name is ours with one of these suffixes; ours may carry one of OURS.
PEER = re.compile(r"_(PyPeer\d*|PythonLoop|Python|Thread|PyFace|Py)$")
OURS = ("", "_Cpp", "_XTask", "_Token")
START_METHOD = re.compile(r"_(Spawn|Forkserver|Fork)(?=_|$)")
# The Python programs of bench/ that each run a whole framework beside their thread peer.
FRAMEWORK_RUNS = ("msg_roundtrip", "msg_reqresp", "msg_ring", "log_throughput")


def groups(pattern):
    """(label, benchmark names) of each process to run, in file order."""
    for source in sorted(BENCH_DIR.glob("*_bench.cpp")):
        names = [n for n in re.findall(r"^BENCHMARK\((\w+)\)", source.read_text(), re.M) if re.search(pattern, n)]
        byMethod = {}
        for name in names:
            method = START_METHOD.search(name)
            byMethod.setdefault(method.group(1).lower() if method else "", []).append(name)
        for method, members in byMethod.items():
            yield f"{source.stem}{' ' + method if method else ''}", members


def run(binary, label, names):
    """The benchmark records of one process, or None when it failed. What the benchmarks print
    themselves is shown only when the process fails."""
    flt = "^(" + "|".join(names) + ")(/|$)"
    print(f"== {label}", flush=True)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run([str(binary), f"--benchmark_filter={flt}", f"--benchmark_out={out.name}",
                               "--benchmark_out_format=json"], capture_output=True, text=True)
        if done.returncode != 0:
            sys.stdout.write(done.stdout + done.stderr)
            print(f"   FAILED (exit {done.returncode})", flush=True)
            return None
        records = [b for b in json.load(out)["benchmarks"] if b.get("run_type") != "aggregate"]
    for b in records:
        print(f"   {b['name']:<60} {figure(b)}", flush=True)
    return records


def figure(record):
    if "per_op" in record:
        return f"{record['per_op'] * 1e9:12.1f} ns/op" if record["per_op"] < 1 else f"{record['per_op']:12.3f} s/op"
    return f"{record['real_time']:12.1f} {record['time_unit']}"


def value(record):
    """Seconds per operation, comparable between a figure of ours and its peer's."""
    if "per_op" in record:
        return record["per_op"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[record["time_unit"]]
    return record["real_time"] * scale


def table(records):
    """Rows (ours, peer, ratio) of each figure of ours whose peer ran with the same arguments;
    the ratio is the peer's time over ours (above 1: ours is faster)."""
    byName = {r["name"]: r for r in records}
    rows = []
    for name, peer in byName.items():
        base, _, args = name.partition("/")
        m = PEER.search(base)
        if not m:
            continue
        stem = base[:m.start()]
        for suffix in OURS:
            ours = byName.get(stem + suffix + ("/" + args if args else ""))
            if ours is not None:
                rows.append((ours["name"], peer["name"], value(ours), value(peer)))
                break
    return rows


def main(argv):
    build = pathlib.Path(argv[1])
    pattern = argv[2] if len(argv) > 2 else "."
    binary = build / "bench" / "velmor_bench"
    records, failed = [], []
    for label, names in groups(pattern):
        got = run(binary, label, names)
        if got is None:
            failed.append(label)
        else:
            records += got
    for script in FRAMEWORK_RUNS:
        if re.search(pattern, script):
            # A whole framework run: a Python program of its own, which prints its own ratio.
            print(f"== {script}", flush=True)
            if subprocess.run([sys.executable, str(BENCH_DIR / f"{script}.py")]).returncode != 0:
                failed.append(script)
    if re.search(pattern, "idle_cost"):
        # A started framework at rest, per thread from /proc: a Python program of its own too.
        print("== idle_cost", flush=True)
        if subprocess.run([sys.executable, str(BENCH_DIR / "idle_cost.py")]).returncode != 0:
            failed.append("idle_cost")
    print("\n| ours | peer | ours s/op | peer s/op | peer / ours |\n|---|---|---|---|---|")
    for ours, peer, o, p in table(records):
        print(f"| {ours} | {peer} | {o:.3g} | {p:.3g} | {p / o:.2f} |")
    if failed:
        print("\nfailed: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
