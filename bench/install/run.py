#!/usr/bin/env python3
"""The install benchmark: a game version installed the way players get it, from nginx over TLS
(HTTP/2 and HTTP/1.1 by ALPN, a throw-away CA) on the official host names, through a delay and
bandwidth relay, by the launcher's repair job, curl --parallel (HTTP/2 and HTTP/1.1) and aria2c,
one after another on the same files in one run.

    run.py [--small] [--profiles direct,rtt30,link100] [--runs 3] [--launcher PATH] [--work DIR]
           [--tools ...]

Profiles: direct (no limits); rtt30 (30 ms round trip, 40 Mbit/s per connection); link100 (80 ms
round trip, 100 Mbit/s for all connections together). The file set comes from make_version.py
(generated once into the work folder). Everything runs on the shipped path (served.ADDRESSES): the
launcher is the release build without test seams, and it, curl and aria2c reach the official host
names through the namespace's /etc/hosts and trust the mirror through its copy of the system's CA
bundle, as every tool would a real server. An instance of the version is created once, then for
each run its game files are removed and its repair job is timed.

Every file's SHA-1 is checked for every tool after its run (curl's own time includes a sha1sum -c
pass, as it checks nothing itself). Per tool the report gives the wall time, the connections and
requests nginx saw, the bytes nginx sent ($bytes_sent, headers included) against the total of the
distinct files asked for, and what looks like waste: requests for a file already asked for,
partial answers (206) and requests the client gave up on (499). At the end a table: per profile
and tool the median of the runs, the bytes on the wire and the time over the fastest peer's
median. Figures are for comparison within one run."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "download"))
from served import (ADDRESSES, PROFILE_TEXT, PROFILES, AccessLog, Launcher, check_tree,  # noqa: E402
                    enter_private_network, make_ca, point_names, read_files, run, run_aria2c, run_curl, sha1sum_check,
                    start_nginx, start_relays, stop_nginx, stop_relays, wait_port, wire_line, wire_table)

HOSTS = ["piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net",
         "resources.download.minecraft.net"]
VERSION_ID = "1.20.1"
TOOLS = ["launcher", "curl-h2", "curl-h1.1", "aria2c"]


def launcher_place(game):
    def place(path):
        host, _, rest = path.partition("/")
        if host == "resources.download.minecraft.net":
            return os.path.join(game, "assets", "objects", rest)
        if host == "libraries.minecraft.net":
            return os.path.join(game, "libraries", rest)
        if host == "piston-data.mojang.com":
            return os.path.join(game, "versions", VERSION_ID, VERSION_ID + ".jar")
        return None  # the documents are kept in other places and forms
    return place


class Bench:
    def __init__(self, opts):
        self.opts = opts
        self.work = opts.work
        self.data = os.path.join(self.work, "small" if opts.small else "full")
        self.files = read_files(self.data)
        self.log = AccessLog(self.work, self.files)

    def run_curl(self, proto, port, out):
        run_curl(self.work, port, out, list(self.files), proto)
        sha1sum_check(self.work, out, self.files)

    def launcher_session(self, port):
        return Launcher(self.opts.launcher, f"{self.work}/launcher", f"{self.work}/ca.pem", port, HOSTS)

    def run_launcher(self, port):
        launcher = self.launcher_session(port)
        try:
            rows = launcher.call("instances_list", {})
            if not any(r.get("name") == "Bench" for r in rows):
                print("  (creating the instance once; not timed)", flush=True)
                job = launcher.wait_job(launcher.call("instances_create", {"name": "Bench", "gameVersion": VERSION_ID}))
                if job.get("state") != "succeeded":
                    raise RuntimeError("creating the instance failed: " + json.dumps(job, ensure_ascii=False))
            game = launcher.game
            for gone in ("assets", "libraries"):
                shutil.rmtree(os.path.join(game, gone), ignore_errors=True)
            jar = os.path.join(game, "versions", VERSION_ID, VERSION_ID + ".jar")
            if os.path.exists(jar):
                os.remove(jar)
            subprocess.run(["sync"])
            offset = self.log.offset()
            t0_wall = time.time()
            t0 = time.monotonic()
            job = launcher.wait_job(launcher.call("instances_repair_files", {"instanceId": "Bench"}))
            wall = time.monotonic() - t0
            if job.get("state") != "succeeded":
                raise RuntimeError("the repair failed: " + json.dumps(job, ensure_ascii=False))
            return wall, offset, launcher_place(game), t0_wall
        finally:
            launcher.stop()

    def run_tool(self, profile, tool, port):
        out = f"{self.work}/out-{tool}"
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        subprocess.run(["sync"])
        if tool == "launcher":
            wall, offset, place, t0_wall = self.run_launcher(port)
        else:
            offset = self.log.offset()
            t0_wall = time.time()
            t0 = time.monotonic()
            if tool == "aria2c":
                run_aria2c(self.work, port, out, self.files, HOSTS)
            else:
                self.run_curl("--http2" if tool == "curl-h2" else "--http1.1", port, out)
            wall = time.monotonic() - t0
            place = lambda p, out=out: os.path.join(out, p)
        # The tool's lines of the server's log stay in the work folder for a closer look.
        w = self.log.wire(self.log.since(offset, f"{self.work}/log-{profile}-{tool}.txt"), t0_wall)
        w["wall"] = wall
        w["bad"] = check_tree(self.files, place)
        shutil.rmtree(out, ignore_errors=True)
        return w


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--small", action="store_true")
    ap.add_argument("--profiles", default="direct,rtt30,link100")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--tools", default=",".join(TOOLS))
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build-shipped", "bin", "orvi-launcher"))
    ap.add_argument("--work", default="/tmp/orvi-install-bench")
    opts = ap.parse_args()
    opts.work = os.path.abspath(opts.work)
    os.makedirs(opts.work, exist_ok=True)
    data = os.path.join(opts.work, "small" if opts.small else "full")
    if not os.path.exists(os.path.join(data, "files.tsv")):
        run([sys.executable, os.path.join(HERE, "make_version.py"), data] + (["--small"] if opts.small else []))
    # A fresh launcher folder for each run of the benchmark.
    shutil.rmtree(os.path.join(opts.work, "launcher"), ignore_errors=True)
    make_ca(opts.work, HOSTS)
    enter_private_network(opts.work)
    bench = Bench(opts)
    total = sum(s for s, _ in bench.files.values())
    print(f"install benchmark: {len(bench.files)} files, {total / 1e6:.1f} MB; load {os.getloadavg()[0]:.2f}",
          flush=True)

    relays = []
    tools = opts.tools.split(",")
    table = []
    try:
        start_nginx(opts.work, data, 443, HOSTS, ADDRESSES["direct"])
        wait_port(443, ADDRESSES["direct"])
        _, relays = start_relays(443, ADDRESSES)
        for profile in opts.profiles.split(","):
            print(f"{profile}: {PROFILE_TEXT[profile]} (load {os.getloadavg()[0]:.2f})", flush=True)
            point_names(opts.work, HOSTS, ADDRESSES[profile])
            got = {t: [] for t in tools}
            for _ in range(opts.runs):
                for tool in tools:
                    try:
                        w = bench.run_tool(profile, tool, None)
                    except subprocess.CalledProcessError as e:
                        # A peer that gives up (curl's HTTP/2 here, now and then, on a connection the
                        # server closed after its request limit) is reported and this run left out.
                        print(f"  {tool:<9} failed: exit status {e.returncode}; this run left out", flush=True)
                        continue
                    got[tool].append(w)
                    print(wire_line(tool, w), flush=True)
            if profile == "link100" and got.get("launcher"):
                limit = total / PROFILES["link100"][2]
                wall = statistics.median(w["wall"] for w in got["launcher"])
                print(f"  link's limit {limit:.1f} s: launcher used {100 * limit / wall:.0f} % of it", flush=True)
            table.append((profile, got, os.getloadavg()[0]))
    finally:
        stop_relays(relays)
        stop_nginx(opts.work)
    print()
    print(wire_table(table))


main()
