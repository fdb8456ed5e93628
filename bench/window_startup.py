#!/usr/bin/env python3
"""Whole-program figures of the desktop window (not a test), each beside its baseline, and
optionally beside the browser bridge in Debian's Chromium as the peer on the same display:

  - process start -> the interface's ready report (app_ready), when the window is shown with the
    home page in place (a hidden page draws nothing, so this is the first frame the player sees);
    median of 5 starts, each of a fresh portable copy;
  - idle memory 10 s after that: RSS and PSS from /proc/<pid>/smaps_rollup of every process of the
    tree (the launcher with its WebKit web and network processes; for the peer, the launcher with
    Chromium's), per process and summed. Figures in MB (10^6 bytes).

  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
      python3 bench/window_startup.py build-bench/bin/orvi-launcher [window|browser|both]
"""
import datetime
import glob
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

READY = "界面已就绪，显示窗口"
RUNS = int(os.environ.get("ORVI_BENCH_RUNS", "5"))
IDLE_SECONDS = float(os.environ.get("ORVI_BENCH_IDLE_SECONDS", "10"))
MB = 1024 / 1e6  # kB of /proc to MB

# The window's figures this work started from (release launcher, Xvfb, idle on the home page) and
# what it has to stay under.
BASELINE = {"tree PSS": 335, "tree RSS": 547}
GOAL = {"tree PSS": 200, "start -> first frame": 1000}


def children_of():
    tree = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            text = open(stat).read()
        except OSError:
            continue
        pid = int(stat.split("/")[2])
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        tree.setdefault(ppid, []).append(pid)
    return tree


def process_label(pid, roots, name):
    if pid in roots:
        return "launcher"
    # comm is cut at 15 characters ("WebKitWebProces").
    for full in ("WebKitWebProcess", "WebKitNetworkProcess", "WebKitGPUProcess"):
        if full.startswith(name):
            return full
    return name


def tree_memory(roots):
    """(RSS, PSS, USS) in MB by process label (processes of one label summed) over the tree."""
    tree = children_of()
    seen, stack = set(), list(roots)
    while stack:
        pid = stack.pop()
        if pid in seen:
            continue
        seen.add(pid)
        stack.extend(tree.get(pid, []))
    by_label = {}
    for pid in seen:
        try:
            name = open(f"/proc/{pid}/comm").read().strip()
            fields = {}
            for line in open(f"/proc/{pid}/smaps_rollup"):
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                    fields[parts[0][:-1]] = int(parts[1])
        except OSError:
            continue
        rss, pss = fields.get("Rss", 0), fields.get("Pss", 0)
        uss = fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
        label = process_label(pid, roots, name)
        old = by_label.get(label, (0, 0, 0))
        by_label[label] = (old[0] + rss * MB, old[1] + pss * MB, old[2] + uss * MB)
    return by_label


def ready_time(log_dir):
    for path in sorted(glob.glob(os.path.join(log_dir, "*.log"))):
        for line in open(path, encoding="utf-8"):
            if READY in line:
                stamp = line.split()[0].rstrip("Z")
                return datetime.datetime.fromisoformat(stamp).replace(tzinfo=datetime.timezone.utc).timestamp()
    return None


def wait_for(fn, timeout):
    end = time.time() + timeout
    while time.time() < end:
        value = fn()
        if value:
            return value
        time.sleep(0.02)
    raise RuntimeError("timed out")


def one_start(exe_source, browser):
    work = tempfile.mkdtemp(prefix="orvi-bench-")
    exe = os.path.join(work, "orvi-launcher")
    shutil.copy(exe_source, exe)
    open(os.path.join(work, "Orvi.portable"), "w").close()
    env = dict(os.environ, ORVI_BRIDGE_OPEN="0", NO_AT_BRIDGE="1")
    extra = []
    t0 = time.time()
    launcher = subprocess.Popen([exe] + (["--browser"] if browser else []), cwd=work, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        if browser:
            line = launcher.stdout.readline()
            url = re.search(r"http://127\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+/#token=[0-9a-f]+", line).group(0)
            extra.append(subprocess.Popen(
                ["chromium", "--no-sandbox", "--no-first-run", "--disable-gpu", "--password-store=basic", f"--user-data-dir={work}/chromium",
                 "--window-size=1180,760", f"--app={url}"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        ready = wait_for(lambda: ready_time(os.path.join(work, "OrviData", "logs")), 60)
        time.sleep(IDLE_SECONDS)
        return (ready - t0) * 1000, tree_memory([launcher.pid] + [p.pid for p in extra])
    finally:
        for p in extra + [launcher]:
            p.send_signal(signal.SIGTERM)
        for p in extra + [launcher]:
            try:
                p.wait(15)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


def beside(name, value, unit, window=True):
    # The baseline and the goal are the window's; the peer is shown without them.
    notes = []
    if not window:
        return ""
    if name in BASELINE:
        notes.append(f"baseline {BASELINE[name]} {unit}, {value / BASELINE[name]:.2f} of it")
    if name in GOAL:
        notes.append(f"goal < {GOAL[name]} {unit}: {'met' if value < GOAL[name] else 'NOT met'}")
    return f" ({'; '.join(notes)})" if notes else ""


def main():
    exe = sys.argv[1]
    which = sys.argv[2] if len(sys.argv) > 2 else "window"
    modes = [m for m in (("window (WebKitGTK)", False), ("bridge + Chromium --app", True))
             if which == "both" or m[1] == (which == "browser")]
    for name, browser in modes:
        runs = [one_start(exe, browser) for _ in range(RUNS)]
        start = statistics.median(r[0] for r in runs)
        print(f"{name}: start -> first frame (app_ready), median of {RUNS}: {start:.0f} ms"
              f"{beside('start -> first frame', start, 'ms', not browser)} (all: {', '.join(f'{r[0]:.0f}' for r in runs)})")
        labels = sorted({n for r in runs for n in r[1]}, key=lambda n: (n != "launcher", n))
        def median_of(label, i):
            return statistics.median(r[1].get(label, (0, 0, 0))[i] for r in runs)

        for label in labels:
            print(f"{name}: idle {label}, median: PSS {median_of(label, 1):.0f} MB, "
                  f"RSS {median_of(label, 0):.0f} MB, USS {median_of(label, 2):.0f} MB")
        pss_all = [sum(v[1] for v in r[1].values()) for r in runs]
        rss_all = [sum(v[0] for v in r[1].values()) for r in runs]
        uss_all = [sum(v[2] for v in r[1].values()) for r in runs]
        pss, rss, uss = statistics.median(pss_all), statistics.median(rss_all), statistics.median(uss_all)
        print(f"{name}: idle tree, median: PSS {pss:.0f} MB{beside('tree PSS', pss, 'MB', not browser)}, "
              f"RSS {rss:.0f} MB{beside('tree RSS', rss, 'MB', not browser)}, USS {uss:.0f} MB "
              f"(all PSS: {', '.join(f'{v:.0f}' for v in pss_all)})")


if __name__ == "__main__":
    main()
