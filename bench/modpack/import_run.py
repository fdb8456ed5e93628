#!/usr/bin/env python3
"""The import benchmark: a generated Fabric pack of 300 mods (297 fetched, ~150 MB) and 166
override files imported the way a player does it, against aria2c (-j64 -x16) plus unzip and curl
--parallel (HTTP/2) plus sha1sum -c plus unzip, from nginx over TLS under the official host names
behind the delay and bandwidth relays of the install benchmark (bench/download/served.py).

    import_run.py [--profiles direct,rtt30,link100] [--runs 3] [--tools ...] [--fresh-loader]
                  [--launcher PATH] [--work DIR]

Everything runs on the shipped path (bench/download/served.py, ADDRESSES): the launcher is the
release build without test seams, and it, curl and aria2c reach the official host names through
the namespace's /etc/hosts and trust the mirror through its copy of the system's CA bundle. The pack's game version (the
install benchmark's, full scale) and its Fabric loader are installed once through an instance
made for them (not timed), so that the import fetches what the peers fetch; with --fresh-loader
that instance is vanilla and every import also fetches the loader's profile and libraries (4.2 MB
more than the peers). That state is kept, and every timed import starts from a fresh copy of it,
so the pack's mods are fetched every time. The launcher is started with the pack on its command line
("--open-mrpack"); the time runs from the page's `drops_shell_ready` through the drop event, its
`drops_modpack` and `modpack_import` to the end of the import job. The peers fetch the same mods
(aria2c checks each SHA-1 itself, curl's time includes a sha1sum -c pass) and unzip the pack's
overrides. After every run each file's SHA-1 is checked where the tool put it.

Per profile: the median of the runs per tool (tools alternate within a run), the launcher's time
over the faster peer's, and its extra bytes: what nginx sent ($bytes_sent, headers included) over
the distinct files asked for, less one; at the end the same table as the install benchmark's (per
tool: median, range, bytes on the wire, over the fastest peer). Figures are for comparison within
one run."""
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
from served import (ADDRESSES, PROFILE_TEXT, AccessLog, Launcher, enter_private_network, make_ca,  # noqa: E402
                    point_names, read_files, run, run_aria2c, run_curl, sha1_of, sha1sum_check, start_nginx,
                    start_relays, stop_nginx, stop_relays, wait_port, wire_line, wire_table)

HOSTS = ["piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net",
         "resources.download.minecraft.net", "cdn.modrinth.com", "meta.fabricmc.net", "maven.fabricmc.net"]
# Services the import has no business with here: refused at once rather than looked up for real.
REFUSED = ["api.modrinth.com", "api.curseforge.com"]
VERSION_ID = "1.20.1"
TOOLS = ["launcher", "aria2c", "curl-h2"]
TOOL_TEXT = {"launcher": "launcher", "aria2c": "aria2c + unzip", "curl-h2": "curl + unzip"}


class ImportBench:
    def __init__(self, opts):
        self.opts = opts
        self.work = opts.work
        self.data = os.path.join(self.work, "data")
        self.files = read_files(self.data)
        with open(os.path.join(self.data, "pack.json")) as f:
            self.pack = json.load(f)
        self.mods = {m["url"]: (m["size"], m["sha1"]) for m in self.pack["mods"].values()}
        self.log = AccessLog(self.work, self.files)
        self.warm = os.path.join(self.work, "launcher-warm")

    def launcher(self, home, port, args=()):
        return Launcher(self.opts.launcher, home, f"{self.work}/ca.pem", port, HOSTS, args, REFUSED)

    def prepare_warm(self, port):
        """The launcher's folder with the game version installed, made once."""
        if os.path.exists(os.path.join(self.warm, "ready")):
            return
        shutil.rmtree(self.warm, ignore_errors=True)
        loader = None if self.opts.fresh_loader else self.pack["loader_ref"]
        print(f"  (installing the game version{'' if loader is None else ' and its loader'} once; not timed)", flush=True)
        launcher = self.launcher(self.warm, port)
        try:
            job = launcher.wait_job(launcher.call("instances_create", {"name": "Base", "gameVersion": VERSION_ID,
                                                                       "loader": loader}))
            if job.get("state") != "succeeded":
                raise RuntimeError("creating the instance failed: " + json.dumps(job, ensure_ascii=False))
        finally:
            launcher.stop()
        open(os.path.join(self.warm, "ready"), "w").close()

    def fresh_home(self):
        home = os.path.join(self.work, "launcher")
        shutil.rmtree(home, ignore_errors=True)
        assets = os.path.join("app", "OrviData", "minecraft", "assets")
        shutil.copytree(self.warm, home, symlinks=True, ignore=lambda d, names: ["assets"] if d.endswith("minecraft") else [])
        # The asset objects are only read by an import: linked, not copied.
        run(["cp", "-al", os.path.join(self.warm, assets), os.path.join(home, assets)])
        return home

    def run_launcher(self, port, keep_log):
        home = self.fresh_home()
        pack = os.path.join(self.data, "pack.mrpack")
        launcher = self.launcher(home, port, ["--open-mrpack", pack])
        try:
            launcher.listen()
            time.sleep(0.3)  # the event stream is open before the page says it is ready
            offset = self.log.offset()
            t0_wall = time.time()
            t0 = time.monotonic()
            launcher.call("drops_shell_ready", {})
            _, dropped = launcher.wait_event(lambda name, p: isinstance(p, dict) and any(
                i.get("kind") == "modpack" for i in p.get("items", [])))
            token = next(i["token"] for i in dropped["items"] if i.get("kind") == "modpack")
            choice = launcher.call("drops_modpack", {"token": token})
            job_id = launcher.call("modpack_import", {"token": choice["token"], "name": None})
            job = launcher.wait_job(job_id)
            wall = time.monotonic() - t0
            if job.get("state") != "succeeded":
                raise RuntimeError("the import failed: " + json.dumps(job, ensure_ascii=False))
            instance = os.path.join(launcher.game, "instances", job["instanceId"]) if job.get("instanceId") else None
        finally:
            launcher.stop()
            # The launcher's own log of the run stays in the work folder for a closer look.
            logs = os.path.join(home, "app", "OrviData", "logs")
            with open(keep_log, "w") as out:
                for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
                    with open(os.path.join(logs, name)) as f:
                        shutil.copyfileobj(f, out)
        return wall, offset, t0_wall, self.bad_files(instance, instance)

    def bad_files(self, mods_root, overrides_root, mods_by_url=False):
        """Files of the pack missing or wrong where the tool put them (None: nothing found)."""
        if mods_root is None:
            return len(self.pack["mods"]) + len(self.pack["overrides"])
        bad = 0
        for path, m in self.pack["mods"].items():
            local = os.path.join(mods_root, m["url"] if mods_by_url else path)
            bad += not os.path.exists(local) or sha1_of(local) != m["sha1"]
        for rel, o in self.pack["overrides"].items():
            local = os.path.join(overrides_root, rel)
            bad += not os.path.exists(local) or sha1_of(local) != o["sha1"]
        return bad

    def unzip_overrides(self, out):
        run(["unzip", "-q", "-o", os.path.join(self.data, "pack.mrpack"), "overrides/*", "-d", out])

    def run_peer(self, tool, port):
        out = f"{self.work}/out-{tool}"
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        subprocess.run(["sync"])
        offset = self.log.offset()
        t0_wall = time.time()
        t0 = time.monotonic()
        if tool == "aria2c":
            run_aria2c(self.work, port, out, self.mods, HOSTS)
        else:
            run_curl(self.work, port, out, list(self.mods), "--http2")
            sha1sum_check(self.work, out, self.mods)
        self.unzip_overrides(out)
        wall = time.monotonic() - t0
        bad = self.bad_files(out, os.path.join(out, "overrides"), mods_by_url=True)
        shutil.rmtree(out, ignore_errors=True)
        return wall, offset, t0_wall, bad

    def run_tool(self, profile, tool, port, n):
        if tool == "launcher":
            wall, offset, t0_wall, bad = self.run_launcher(port, f"{self.work}/launcher-log-{profile}-{n}.txt")
        else:
            wall, offset, t0_wall, bad = self.run_peer(tool, port)
        w = self.log.wire(self.log.since(offset, f"{self.work}/log-{profile}-{tool}-{n}.txt"), t0_wall)
        w["wall"] = wall
        w["bad"] = bad
        return w


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--profiles", default="direct,rtt30,link100")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--tools", default=",".join(TOOLS))
    ap.add_argument("--fresh-loader", action="store_true")
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build-shipped", "bin", "orvi-launcher"))
    ap.add_argument("--work", default="/tmp/orvi-import-bench")
    opts = ap.parse_args()
    opts.work = os.path.abspath(opts.work)
    os.makedirs(opts.work, exist_ok=True)
    data = os.path.join(opts.work, "data")
    if not os.path.exists(os.path.join(data, "pack.json")):
        run([sys.executable, os.path.join(HERE, "make_pack.py"), data])
    # The launcher build may have changed since the last run: the installed state is made anew.
    shutil.rmtree(os.path.join(opts.work, "launcher-warm"), ignore_errors=True)
    make_ca(opts.work, HOSTS)
    enter_private_network(opts.work)
    bench = ImportBench(opts)
    print(f"import benchmark: {len(bench.pack['mods'])} mods fetched "
          f"({sum(s for s, _ in bench.mods.values()) / 1e6:.1f} MB), {len(bench.pack['overrides'])} overrides, "
          f"loader {'fetched by every import' if opts.fresh_loader else 'installed beforehand'}; "
          f"load {os.getloadavg()[0]:.2f}", flush=True)

    relays = []
    table = []
    wire = []
    try:
        start_nginx(opts.work, data, 443, HOSTS, ADDRESSES["direct"])
        wait_port(443, ADDRESSES["direct"])
        _, relays = start_relays(443, ADDRESSES)
        tools = opts.tools.split(",")
        if "launcher" in tools:
            point_names(opts.work, HOSTS, ADDRESSES["direct"], REFUSED)
            bench.prepare_warm(None)
        for profile in opts.profiles.split(","):
            print(f"{profile}: {PROFILE_TEXT[profile]} (load {os.getloadavg()[0]:.2f})", flush=True)
            point_names(opts.work, HOSTS, ADDRESSES[profile], REFUSED)
            got = {t: [] for t in tools}
            for n in range(opts.runs):
                for tool in tools:
                    try:
                        w = bench.run_tool(profile, tool, None, n)
                    except subprocess.CalledProcessError as e:
                        print(f"  {tool:<12} failed: exit status {e.returncode}; this run left out", flush=True)
                        continue
                    got[tool].append(w)
                    print(wire_line(tool, w), flush=True)
            med = {t: statistics.median(w["wall"] for w in ws) for t, ws in got.items() if ws}
            row = {"profile": profile, **med, "load": os.getloadavg()[0]}
            peers = [med[t] for t in med if t != "launcher"]
            if "launcher" in med:
                runs = got["launcher"]
                sent, needed = sum(w["sent"] for w in runs), sum(w["needed"] for w in runs)
                row["extra"] = sent / max(1, needed) - 1
                row["conns"] = statistics.median(w["connections"] for w in runs)
                if peers:
                    row["ratio"] = med["launcher"] / min(peers)
                    print(f"  launcher / faster peer: {row['ratio']:.2f}; extra bytes {100 * row['extra']:.2f} %",
                          flush=True)
            table.append(row)
            wire.append((profile, {TOOL_TEXT[t]: ws for t, ws in got.items()}, row["load"]))
    finally:
        stop_relays(relays)
        stop_nginx(opts.work)

    peers = [TOOL_TEXT[t] for t in tools if t != "launcher"]
    print(f"\n| profile | {' | '.join(peers)} | launcher | launcher / faster | extra bytes | load |")
    print("|---" * (len(peers) + 5) + "|")
    for row in table:
        cells = [f"{row[t]:.2f} s" if t in row else "-" for t in tools if t != "launcher"]
        launcher = f"{row['launcher']:.2f} s ({row['conns']:.0f} conns)" if "launcher" in row else "-"
        ratio = f"{row['ratio']:.2f}" if "ratio" in row else "-"
        extra = f"{100 * row['extra']:.2f} %" if "extra" in row else "-"
        print(f"| {PROFILE_TEXT[row['profile']]} | {' | '.join(cells)} | {launcher} | {ratio} | {extra} | "
              f"{row['load']:.2f} |")


    print()
    print(wire_table(wire))


main()
