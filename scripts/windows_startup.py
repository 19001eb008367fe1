#!/usr/bin/env python3
"""Times programs' starts under Wine, from outside, as scripts/windows-startup runs it:

  windows_startup.py OUT RUNS NAME=EXE TITLE… [--trace NAME]

For each NAME, EXE is the Windows path of the program and TITLE its window's title. A start is
timed from launching `wine EXE` (the Wine server ended before it, so every start brings up its
own) to the moment its window shows the picture it settles on: for the program, the library with
its scripts, not the busy view before them. That picture is learnt once per program in a first,
untimed start (kept as OUT/startup-NAME.png) and met again when at most 1 % of the window's
sampled pieces differ from it (a blinking caret differs). The programs then start in turn, RUNS
times each. Printed: every start's time and memory, the medians, and their ratio to the last
NAME's. Memory is the working set, the resident size of the program's Wine process once its
window is shown.

--trace NAME: one more start of NAME with Wine's module-load tracing (WINEDEBUG=+timestamp,+loaddll),
its log kept as OUT/startup-NAME-loaddll.log, and the modules from the program's own folder
listed with the time each was loaded, against the time the window showed."""
import ctypes
import os
import re
import statistics
import subprocess
import sys
import time

BANDS = 24
BAND_ROWS = 2
SEGMENTS = 16
SHOWN_WHEN_DIFFERENT_AT_MOST = 0.01
SETTLE_SECONDS = 15
GIVE_UP_SECONDS = 180
POLL_SECONDS = 0.03


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.c_void_p), ("get_pixel", ctypes.c_void_p),
                ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p), ("add_pixel", ctypes.c_void_p)]


class Screen:
    """Pictures of windows on the X display, read through Xlib."""

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")
        # A window that goes away while it is read is an X error, which would end this program.
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.on_error)

    def picture(self, window):
        """Bands of the window's pixel rows spread over its height, or None when it cannot be read
        (yet). Bands, not the whole window: reading it whole took 0.1 s on a busy machine."""
        attributes = (ctypes.c_int * 64)()
        if not self.x.XGetWindowAttributes(self.display, window, attributes):
            return None
        width, height = attributes[2], attributes[3]
        rows = []
        for band in range(BANDS):
            top = (height - BAND_ROWS) * band // (BANDS - 1)
            image = self.x.XGetImage(self.display, window, 0, top, width, BAND_ROWS, 0xFFFFFFFF, 2)
            if not image:
                return None
            try:
                line, count = image.contents.bytes_per_line, image.contents.height
                data = ctypes.string_at(image.contents.data, line * count)
            finally:
                ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(image.contents.destroy_image)(image)
            rows += [data[y * line:(y + 1) * line] for y in range(count)]
        return rows


def difference(one, other):
    """The share of sampled pieces (rows cut in SEGMENTS) that differ; 1 when the sizes differ."""
    if one is None or other is None or len(one) != len(other) or len(one[0]) != len(other[0]):
        return 1.0
    width = len(one[0])
    step = max(1, width // SEGMENTS)
    pieces = differing = 0
    for a, b in zip(one, other):
        if a == b:
            pieces += (width + step - 1) // step
            continue
        for start in range(0, width, step):
            pieces += 1
            differing += a[start:start + step] != b[start:start + step]
    return differing / pieces


def window_titled(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                           capture_output=True, text=True).stdout.split()
    return int(found[0]) if found else None


def end_wine():
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"])


def working_set_kb(exe):
    """The resident size of this prefix's Wine process running exe."""
    name = exe.rsplit("\\", 1)[-1].lower().encode()
    prefix = ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                # Wine shows the Windows program as the process's first argument.
                if not f.read().split(b"\0")[0].lower().endswith(name):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if prefix not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            continue
    return None


def start(screen, exe, title, reference, log, environment=None):
    """Starts exe after ending the Wine server; returns the seconds to its settled picture (to the
    window when reference is None), its window and its working set then."""
    end_wine()
    began = time.monotonic()
    program = subprocess.Popen(["wine", exe], stdout=log, stderr=log, env=environment)
    window = None
    while time.monotonic() - began < GIVE_UP_SECONDS:
        window = window or window_titled(title)
        picture = screen.picture(window) if window else None
        if picture is None:
            # Not there yet, or gone again: looked for anew.
            window = None
        elif reference is None or difference(picture, reference) <= SHOWN_WHEN_DIFFERENT_AT_MOST:
            shown = time.monotonic() - began
            return shown, window, working_set_kb(exe), program
        if program.poll() is not None:
            raise RuntimeError(f"{exe} ended with status {program.returncode} before its window showed")
        time.sleep(POLL_SECONDS)
    raise RuntimeError(f"{exe}: no settled window within {GIVE_UP_SECONDS} s")


def settled_picture(screen, out, name, exe, title, log):
    """The picture the window settles on: the same twice a second apart, SETTLE_SECONDS on."""
    _, window, _, program = start(screen, exe, title, None, log)
    time.sleep(SETTLE_SECONDS)
    before = screen.picture(window)
    while True:
        time.sleep(1)
        now = screen.picture(window)
        if difference(before, now) <= SHOWN_WHEN_DIFFERENT_AT_MOST:
            break
        before = now
    subprocess.run(["import", "-window", str(window), os.path.join(out, f"startup-{name}.png")])
    end_wine()
    program.wait()
    return now


def trace(screen, out, name, exe, title, reference, log):
    path = os.path.join(out, f"startup-{name}-loaddll.log")
    environment = dict(os.environ, WINEDEBUG="+timestamp,+loaddll")
    with open(path, "w") as trace_log:
        shown, _, _, program = start(screen, exe, title, reference, trace_log, environment)
    end_wine()
    program.wait()
    folder = exe.rsplit("\\", 1)[0].lower()
    loads = []
    for line in open(path, errors="replace"):
        found = re.match(r"\s*([\d.]+):.*trace:loaddll:.*Loaded L\"([^\"]+)\".*: (\w+)", line)
        if found:
            loads.append((float(found.group(1)), found.group(2).replace("\\\\", "\\"), found.group(3)))
    if not loads:
        print(f"{name}: no module loads in {path}")
        return
    first = loads[0][0]
    ours = [(t - first, module) for t, module, kind in loads if module.lower().startswith(folder)]
    print(f"{name}, traced start: window settled at {shown:.2f} s (the trace slows it); "
          f"{len(loads)} modules loaded, {len(ours)} from its folder:")
    for moment, module in ours:
        print(f"  {moment:6.2f} s  {module.rsplit(chr(92), 1)[-1]}")
    print(f"  (trace: {path})")


def main():
    arguments = sys.argv[1:]
    traced = None
    if "--trace" in arguments:
        at = arguments.index("--trace")
        traced = arguments[at + 1]
        del arguments[at:at + 2]
    out, runs = arguments[0], int(arguments[1])
    programs = []
    rest = arguments[2:]
    for i in range(0, len(rest), 2):
        name, exe = rest[i].split("=", 1)
        programs.append((name, exe, rest[i + 1]))
    screen = Screen()
    log = open(os.path.join(out, "startup-programs.log"), "w")
    references = {}
    for name, exe, title in programs:
        references[name] = settled_picture(screen, out, name, exe, title, log)
        print(f"{name}: settled picture learnt (startup-{name}.png)", flush=True)
    times = {name: [] for name, _, _ in programs}
    memory = {name: [] for name, _, _ in programs}
    for run in range(1, runs + 1):
        for name, exe, title in programs:
            shown, _, working_set, program = start(screen, exe, title, references[name], log)
            end_wine()
            program.wait()
            times[name].append(shown)
            if working_set:
                memory[name].append(working_set / 1024)
            print(f"run {run:2d} {name}: {shown:.2f} s, working set "
                  f"{working_set / 1024 if working_set else float('nan'):.0f} MB", flush=True)
    baseline = programs[-1][0]
    print(f"\n{runs} starts each, alternating, after one to learn each window's settled picture:")
    for name, _, _ in programs:
        median = statistics.median(times[name])
        ratio = median / statistics.median(times[baseline])
        print(f"  {name}: median {median:.2f} s (range {min(times[name]):.2f}–{max(times[name]):.2f}), "
              f"{ratio:.2f} × {baseline}; working set median "
              f"{statistics.median(memory[name]) if memory[name] else float('nan'):.0f} MB")
    if traced:
        name, exe, title = next(p for p in programs if p[0] == traced)
        trace(screen, out, name, exe, title, references[name], log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
