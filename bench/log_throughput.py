"""16 writers logging the same lines (10 to 200 characters, every 7th non-ASCII) to a console
on a pipe and to a file, ours against Python's logging: ours 16 application tasks calling
fwapi.LogInfo with the file sink on; the peer 16 threading.Threads through a QueueHandler
and a QueueListener into a StreamHandler on the same kind of pipe and a FileHandler. Each
run is a child process of its own whose console this process drains; a run's time goes
from the writers' release to the last line on each of its outputs. It runs three ways, the
console alone, the file alone and both, so that each output's share shows; prints each
time, the writers' process CPU and the ratio.

    python log_throughput.py [LINES] [ROUNDS] [WAY ...]
        # LINES: the lines of a run, all writers together; WAY: console, file or both (all three)"""

import json
import logging
import logging.handlers
import os
import pathlib
import queue
import random
import subprocess
import sys
import tempfile
import threading
import time

from benchout import RATIO, START_OPTIONS, TimeRatio

DEFAULT_LINES = 20000
WRITERS = 16
NON_ASCII_EVERY = 7
SHORTEST, LONGEST = 10, 200
MARK = "#"                    # ends every benchmark line (no text has it), so a count finds them alone
LINE_END = (MARK + "\n").encode()
POLL_S = 0.002                # how often a run looks whether its file has every line
WAIT_LIMIT_S = 300            # only a hang reaches it
OUTPUTS = ("console", "file", "both")
ASCII = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;-"
WIDE = "äöüßéèñçøå€漢字かなΩλЖж"
FW_OPTIONS = START_OPTIONS.replace("--log-level warning", "--log-level info")
PEER_FORMAT = "[%(asctime)s.%(msecs)03d][XINF][%(threadName)s] %(message)s"


def Lines(writer_, count_):
    """The lines of one writer, the same on both sides."""
    rnd = random.Random(writer_)
    lines = []
    for i in range(count_):
        size = rnd.randint(SHORTEST, LONGEST) - 1
        alphabet = WIDE + ASCII if i % NON_ASCII_EVERY == NON_ASCII_EVERY - 1 else ASCII
        lines.append("".join(rnd.choices(alphabet, k=size)) + MARK)
    return lines


def WaitForFile(path_, count_):
    """Waits until path_ holds count_ benchmark lines; the time then."""
    seen, tail = 0, b""
    deadline = time.monotonic() + WAIT_LIMIT_S
    with open(path_, "rb") as f:
        while seen < count_ and time.monotonic() < deadline:
            chunk = f.read()
            if not chunk:
                time.sleep(POLL_S)
                continue
            data = tail + chunk
            seen += data.count(LINE_END)
            tail = data[-(len(LINE_END) - 1):]
    return time.monotonic()


class Ours:
    def __init__(self, outputs_, path_):
        from velmorrte.api import ERtePolicyID
        from velmorfe import fwapi, fwcontrol
        self.fwapi, self.fwcontrol = fwapi, fwcontrol
        policies = []
        if outputs_ != "console":
            policies.append(ERtePolicyID.eEnableLogRDFileSink)
        if outputs_ == "file":
            policies.append(ERtePolicyID.eDisableLogRDConsoleSink)
        if policies:
            assert fwapi.RtePolicyConfigure(policies, fwrdFileSinkPath_=str(path_)) is not None
        assert fwcontrol.StartVmoFW(FW_OPTIONS)

    def Writers(self, lines_, release_):
        from velmorrte.api import EExecutionCmdID
        from velmorrte._zolng._rfwg.gbindae import _XTask
        log = self.fwapi.LogInfo

        class Writer(_XTask):
            def __init__(self, lines):
                super().__init__()
                self.lines = lines

            def RunXTask(self):
                release_.wait()
                for line in self.lines:
                    log(line)
                return EExecutionCmdID.STOP

        tasks = [Writer(lines) for lines in lines_]
        for t in tasks:
            assert t.Start()
        return lambda: all(t.Join(WAIT_LIMIT_S * 1000) for t in tasks)

    def End(self):
        self.fwcontrol.StopVmoFW()
        assert self.fwcontrol.JoinVmoFW()


class Peer:
    def __init__(self, outputs_, path_):
        formatter = logging.Formatter(PEER_FORMAT, datefmt="%H:%M:%S")
        handlers = []
        if outputs_ != "file":
            handlers.append(logging.StreamHandler(sys.stdout))
        if outputs_ != "console":
            handlers.append(logging.FileHandler(path_, encoding="utf-8"))
        for h in handlers:
            h.setFormatter(formatter)
        self.q = queue.Queue()
        self.listener = logging.handlers.QueueListener(self.q, *handlers)
        self.logger = logging.getLogger("bench")
        self.logger.setLevel(logging.INFO)
        self.logger.propagate = False
        self.logger.addHandler(logging.handlers.QueueHandler(self.q))
        self.listener.start()
        self.handlers = handlers

    def Writers(self, lines_, release_):
        info = self.logger.info

        def write(lines):
            release_.wait()
            for line in lines:
                info(line)

        threads = [threading.Thread(target=write, args=(lines,), name=f"Thread{i}") for i, lines in enumerate(lines_)]
        for t in threads:
            t.start()

        def join():
            for t in threads:
                t.join()
            self.listener.stop()  # drains the queue into the handlers
            return True
        return join

    def End(self):
        for h in self.handlers:
            h.close()


def Child(side_, outputs_, lines_, path_, report_):
    """One run in this process: its report (release time, file's end, CPU) into report_."""
    path = pathlib.Path(path_)
    path.touch()
    each = lines_ // WRITERS
    lines = [Lines(w, each) for w in range(WRITERS)]
    release = threading.Barrier(WRITERS + 1)
    side = (Ours if side_ == "ours" else Peer)(outputs_, path)
    join = side.Writers(lines, release)
    cpu0 = time.process_time()
    release.wait()
    t0 = time.monotonic()
    assert join()
    fileEnd = WaitForFile(path, each * WRITERS) if outputs_ != "console" else t0
    cpu = time.process_time() - cpu0
    pathlib.Path(report_).write_text(json.dumps({"t0": t0, "fileEnd": fileEnd, "cpu": cpu}))
    side.End()
    return 0


def Drain(pipe_, wanted_, ends_):
    """Reads the console pipe to its end; the time its wanted_-th benchmark line arrived into ends_."""
    seen, tail = 0, b""
    while chunk := os.read(pipe_.fileno(), 1 << 16):
        data = tail + chunk
        seen += data.count(LINE_END)
        tail = data[-(len(LINE_END) - 1):]
        if seen >= wanted_ and not ends_:
            ends_.append(time.monotonic())


class Figures:
    """One run: when its console and its file had every line (s after the release; 0 for
    an output it does not write), and its process's CPU from the release to the writers'
    end and the file's last line."""

    def __init__(self, console_, file_, cpu_):
        self.console, self.file, self.cpu = console_, file_, cpu_
        self.time = max(console_, file_)

    def __str__(self):
        ends = f", console {self.console:.2f}, file {self.file:.2f}" if self.console and self.file else ""
        return f"{self.time:6.2f} s (CPU {self.cpu:.2f}{ends})"


def Run(side_, outputs_, lines_, folder_):
    """The figures of one run in a child process."""
    path, report = pathlib.Path(folder_) / f"{side_}.log", pathlib.Path(folder_) / "report.json"
    path.unlink(missing_ok=True)
    args = ["--child", side_, outputs_, str(lines_), str(path), str(report)]
    child = subprocess.Popen([sys.executable, __file__, *args], stdout=subprocess.PIPE)
    wanted = lines_ // WRITERS * WRITERS if outputs_ != "file" else 0
    ends = []
    drain = threading.Thread(target=Drain, args=(child.stdout, wanted, ends))
    drain.start()
    assert child.wait(WAIT_LIMIT_S) == 0, f"{side_} {outputs_}: the run failed"
    drain.join()
    got = json.loads(report.read_text())
    consoleEnd = ends[0] if ends else got["t0"]
    assert outputs_ == "file" or ends, f"{side_} {outputs_}: lines missing on the console"
    return Figures(consoleEnd - got["t0"], got["fileEnd"] - got["t0"], got["cpu"])


def main(argv_):
    lines = int(argv_[0]) if argv_ else DEFAULT_LINES
    rounds = int(argv_[1]) if len(argv_) > 1 else 1
    ways = argv_[2:] or OUTPUTS
    assert set(ways) <= set(OUTPUTS), f"a way is one of {', '.join(OUTPUTS)}"
    print(f"{lines} lines from {WRITERS} writers, {SHORTEST} to {LONGEST} characters,"
          f" every {NON_ASCII_EVERY}th non-ASCII", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(rounds):
            for outputs in ways:
                peer = Run("peer", outputs, lines, folder)
                ours = Run("ours", outputs, lines, folder)
                print(f"   {outputs:<8} ours {ours}   logging {peer}   {RATIO} {TimeRatio(ours.time, peer.time):.2f}"
                      f" (CPU {TimeRatio(ours.cpu, peer.cpu):.2f})", flush=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        sys.exit(Child(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]))
    sys.exit(main(sys.argv[1:]))
