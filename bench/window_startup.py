#!/usr/bin/env python3
"""Whole-program figures of the desktop window (not a test), beside the browser bridge in
Debian's Chromium as the peer on the same display:

  - process start -> the interface's ready report (app_ready), when the window is shown with the
    home page in place; median of 5 starts, each of a fresh portable copy;
  - idle memory 10 s after that: RSS and PSS summed over the whole process tree (the launcher
    with its WebKit web and network processes; for the peer, the launcher with Chromium's).

  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
      python3 bench/window_startup.py build/bin/orvi-launcher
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


def tree_memory(roots):
    tree = children_of()
    seen, stack = set(), list(roots)
    while stack:
        pid = stack.pop()
        if pid in seen:
            continue
        seen.add(pid)
        stack.extend(tree.get(pid, []))
    rss = pss = 0
    by_name = {}
    for pid in seen:
        try:
            name = open(f"/proc/{pid}/comm").read().strip()
            for line in open(f"/proc/{pid}/smaps_rollup"):
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
                    by_name[name] = by_name.get(name, 0) + int(line.split()[1]) / 1024
        except OSError:
            pass
    return rss / 1024, pss / 1024, len(seen), by_name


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
            url = re.search(r"http://127\.0\.0\.1:\d+/#token=[0-9a-f]+", line).group(0)
            extra.append(subprocess.Popen(
                ["chromium", "--no-sandbox", "--no-first-run", "--disable-gpu", "--password-store=basic", f"--user-data-dir={work}/chromium",
                 "--window-size=1180,760", f"--app={url}"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        ready = wait_for(lambda: ready_time(os.path.join(work, "OrviData", "logs")), 60)
        time.sleep(10)
        rss, pss, processes, by_name = tree_memory([launcher.pid] + [p.pid for p in extra])
        return (ready - t0) * 1000, rss, pss, processes, by_name
    finally:
        for p in extra + [launcher]:
            p.send_signal(signal.SIGTERM)
        for p in extra + [launcher]:
            try:
                p.wait(15)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


def main():
    exe = sys.argv[1]
    modes = (("window (WebKitGTK)", False), ("bridge + Chromium --app", True))
    if len(sys.argv) > 2:
        modes = [m for m in modes if m[1] == (sys.argv[2] == "browser")]
    for name, browser in modes:
        runs = [one_start(exe, browser) for _ in range(RUNS)]
        print(f"{name}: start -> ready, median of {RUNS}: {statistics.median(r[0] for r in runs):.0f} ms "
              f"(all: {', '.join(f'{r[0]:.0f}' for r in runs)})")
        print(f"{name}: idle memory, median: RSS {statistics.median(r[1] for r in runs):.0f} MiB, "
              f"PSS {statistics.median(r[2] for r in runs):.0f} MiB over {runs[0][3]} processes "
              f"(all PSS: {', '.join(f'{r[2]:.0f}' for r in runs)})")
        names = sorted({n for r in runs for n in r[4]})
        print(f"{name}: idle PSS by process, median: " +
              ", ".join(f"{n} {statistics.median(r[4].get(n, 0) for r in runs):.0f} MiB" for n in names))


if __name__ == "__main__":
    main()
