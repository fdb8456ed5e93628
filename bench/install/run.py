#!/usr/bin/env python3
"""The install benchmark: a game version installed the way players get it, from nginx over TLS
(HTTP/2 and HTTP/1.1 by ALPN, a throw-away CA) on the official host names, through a delay and
bandwidth relay, by the launcher's repair job, curl --parallel (HTTP/2 and HTTP/1.1) and aria2c,
one after another on the same files in one run.

    run.py [--small] [--profiles direct,rtt30,link100] [--launcher PATH] [--work DIR] [--tools ...]

Profiles: direct (no limits); rtt30 (30 ms round trip, 40 Mbit/s per connection); link100 (80 ms
round trip, 100 Mbit/s for all connections together). The file set comes from make_version.py
(generated once into the work folder). The launcher is the release build with the network test
seams (ORVI_TEST_SEAMS): it reaches the official host names on the loopback server through
ORVI_TEST_CONNECT_TO and trusts the CA through ORVI_TEST_CA_FILE; an instance of the version is
created once, then for each profile its game files are removed and its repair job is timed.
curl gets the host names by --connect-to, aria2c by a hosts file in a mount namespace of its own.

Every file's SHA-1 is checked for every tool after its run (curl's own time includes a sha1sum -c
pass, as it checks nothing itself). Per tool the report gives the wall time, the connections and
requests nginx saw, the bytes nginx sent ($bytes_sent, headers included) against the total of the
distinct files asked for, and what looks like waste: requests for a file already asked for,
partial answers (206) and requests the client gave up on (499). Then the launcher's time over the
fastest peer's. Figures are for comparison within one run."""
import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HOSTS = ["piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net",
         "resources.download.minecraft.net"]
VERSION_ID = "1.20.1"
PROFILES = {
    # name: (one-way delay ms, bytes/s per connection, bytes/s for the link), None: direct
    "direct": None,
    "rtt30": (15, 5_000_000, 0),
    "link100": (40, 0, 12_500_000),
}
PROFILE_TEXT = {"direct": "no limits", "rtt30": "30 ms round trip, 40 Mbit/s per connection",
                "link100": "80 ms round trip, 100 Mbit/s in all"}
TOOLS = ["launcher", "curl-h2", "curl-h1.1", "aria2c"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def make_ca(work):
    if os.path.exists(os.path.join(work, "server.pem")):
        return
    o = lambda *a: run(["openssl", *a], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    o("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "30",
      "-subj", "/CN=orvi install bench CA", "-keyout", f"{work}/ca.key", "-out", f"{work}/ca.pem")
    o("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=" + HOSTS[0],
      "-keyout", f"{work}/server.key", "-out", f"{work}/server.csr")
    with open(f"{work}/ext.cnf", "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in HOSTS) + "\n")
    o("x509", "-req", "-in", f"{work}/server.csr", "-CA", f"{work}/ca.pem", "-CAkey", f"{work}/ca.key",
      "-CAcreateserial", "-days", "30", "-extfile", f"{work}/ext.cnf", "-out", f"{work}/server.pem")


def start_nginx(work, data, port):
    conf = f"""worker_processes 4;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log warn;
events {{ worker_connections 4096; }}
http {{
  log_format bench '$pid:$connection $bytes_sent $status $server_protocol $host$uri $msec $request_time "$http_range"';
  access_log {work}/access.log bench;
  sendfile on;
  tcp_nopush on;
  types {{ application/json json; }}
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{port} ssl http2;
    server_name {' '.join(HOSTS)};
    ssl_certificate {work}/server.pem;
    ssl_certificate_key {work}/server.key;
    root {data}/srv/$host;
  }}
}}
"""
    with open(f"{work}/nginx.conf", "w") as f:
        f.write(conf)
    if os.path.exists(f"{work}/access.log"):
        os.remove(f"{work}/access.log")
    run(["nginx", "-c", f"{work}/nginx.conf", "-p", work, "-e", f"{work}/nginx-error.log"])


def wait_port(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def read_files(data):
    files = {}
    with open(os.path.join(data, "files.tsv")) as f:
        for line in f:
            path, size, sha1 = line.rstrip("\n").split("\t")
            files[path] = (int(size), sha1)
    return files


def sha1_of(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def check_tree(files, place):
    """Counts the files whose copy (place(url path) -> local path, None: not expected) is missing
    or has another SHA-1."""
    bad = 0
    for path, (_, sha1) in files.items():
        local = place(path)
        if local is not None and (not os.path.exists(local) or sha1_of(local) != sha1):
            bad += 1
    return bad


class Launcher:
    """The release launcher in portable mode in `home`, its bridge driven like the page does."""

    def __init__(self, exe, home, ca, port):
        app = os.path.join(home, "app")
        os.makedirs(os.path.join(app, "OrviData"), exist_ok=True)
        for d in ("home/data", "home/state", "run"):
            os.makedirs(os.path.join(home, d), exist_ok=True)
        os.chmod(os.path.join(home, "run"), 0o700)
        shutil.copy2(exe, os.path.join(app, "orvi-launcher"))
        open(os.path.join(app, "Orvi.portable"), "w").close()
        self.game = os.path.join(app, "OrviData", "minecraft")
        env = {"HOME": f"{home}/home", "XDG_RUNTIME_DIR": f"{home}/run", "XDG_DATA_HOME": f"{home}/home/data",
               "XDG_STATE_HOME": f"{home}/home/state", "ORVI_BRIDGE_OPEN": "0", "PATH": os.environ.get("PATH", ""),
               "ORVI_TEST_CA_FILE": ca, "ORVI_TEST_SYSTEM_HOSTS": "", **({"ORVI_LOG": os.environ["ORVI_LOG"]} if "ORVI_LOG" in os.environ else {}),
               "ORVI_TEST_CONNECT_TO": ",".join(f"{h}:443:127.0.0.1:{port}" for h in HOSTS)}
        self.proc = subprocess.Popen([os.path.join(app, "orvi-launcher")], cwd=app, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        deadline = time.monotonic() + 30
        self.base = None
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            if "#token=" in line:
                url = line.strip()[line.index("http://"):]
                self.base, self.token = url.split("/#token=")
                break
        if not self.base:
            raise RuntimeError("the launcher printed no bridge address")
        threading.Thread(target=lambda: self.proc.stdout.read(), daemon=True).start()

    def call(self, command, args):
        req = urllib.request.Request(f"{self.base}/invoke/{command}", data=json.dumps(args).encode(), method="POST",
                                     headers={"X-Orvi-Token": self.token, "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read() or b"null")

    def wait_job(self, job_id, timeout=1800):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for job in self.call("jobs_history", {}):
                if job.get("id") == job_id and job.get("state") != "running":
                    return job
            time.sleep(0.02)
        raise RuntimeError(f"job {job_id} still running after {timeout} s")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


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
        self.results = {}

    def log_offset(self):
        path = f"{self.work}/access.log"
        return os.path.getsize(path) if os.path.exists(path) else 0

    def log_since(self, offset, keep):
        time.sleep(0.5)  # nginx logs a request when it ends; a reset stream may end a little later
        rows = []
        with open(f"{self.work}/access.log") as f, open(keep, "w") as kept:
            f.seek(offset)
            for line in f:
                kept.write(line)
                conn, sent, status, proto, path, end, took = line.split()[:7]
                rows.append((conn, int(sent), int(status), proto, path, float(end), float(took)))
        return rows

    def wire(self, rows, t0):
        """What the server saw; `t0` is the tool's start (wall clock) for the timeline: when its
        first request arrived and when its last answer left the server (behind the relay the
        server's own times say little about the client's wait, so no more is read from them)."""
        seen, dups = set(), 0
        for r in rows:
            if r[4] in seen:
                dups += 1
            seen.add(r[4])
        needed = sum(self.files[p][0] for p in seen if p in self.files)
        sent = sum(r[1] for r in rows)
        return {"connections": len({r[0] for r in rows}), "requests": len(rows), "files": len(seen),
                "sent": sent, "needed": needed, "dups": dups,
                "partial": sum(1 for r in rows if r[2] == 206), "gave_up": sum(1 for r in rows if r[2] == 499),
                "errors": sum(1 for r in rows if r[2] >= 400 and r[2] != 499),
                "protocols": sorted({r[3] for r in rows}), **self.timeline(rows, t0)}

    @staticmethod
    def timeline(rows, t0):
        if not rows:
            return {"first": 0.0, "last": 0.0, "per_conn": 0}
        first = min(r[5] - r[6] for r in rows) - t0
        last = max(r[5] for r in rows) - t0
        per_conn = {}
        for r in rows:
            per_conn[r[0]] = per_conn.get(r[0], 0) + 1
        return {"first": first, "last": last, "per_conn": max(per_conn.values())}

    def url_list(self, port):
        return [f"https://{p.split('/', 1)[0]}:{port}/{p.split('/', 1)[1]}" for p in self.files] if port != 443 else \
            [f"https://{p}" for p in self.files]

    def run_curl(self, proto, port, out):
        cfg = f"{self.work}/curl.cfg"
        with open(cfg, "w") as f:
            for p in self.files:
                f.write(f'url = "https://{p}"\noutput = "{p}"\n')
        sums = f"{self.work}/sha1sums.txt"
        with open(sums, "w") as f:
            for p, (_, sha1) in self.files.items():
                f.write(f"{sha1}  {p}\n")
        run(["curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", "64", proto, "--cacert",
             f"{self.work}/ca.pem", "--connect-to", f"::127.0.0.1:{port}", "--create-dirs", "--output-dir", out,
             "-K", cfg])
        run(["sha1sum", "--quiet", "-c", sums], cwd=out)

    def run_aria2c(self, port, out):
        lst = f"{self.work}/aria2.txt"
        with open(lst, "w") as f:
            for p, (_, sha1) in self.files.items():
                host, rest = p.split("/", 1)
                f.write(f"https://{host}:{port}/{rest}\n  out={p}\n  checksum=sha-1={sha1}\n")
        hosts = f"{self.work}/hosts"
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost " + " ".join(HOSTS) + "\n")
        aria = ["aria2c", "-i", lst, "-d", out, "-j64", "-x16", "--check-integrity=true", "--async-dns=false",
                f"--ca-certificate={self.work}/ca.pem", "--file-allocation=none", "--console-log-level=error",
                "--summary-interval=0", "--download-result=hide", "-q"]
        # The host names point at loopback in this process's own view of /etc/hosts only.
        run(["unshare", "-m", "sh", "-c", f'mount --bind "$0" /etc/hosts && exec "$@"', hosts, *aria])

    def launcher_session(self, port):
        return Launcher(self.opts.launcher, f"{self.work}/launcher", f"{self.work}/ca.pem", port)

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
            offset = self.log_offset()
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
            offset = self.log_offset()
            t0_wall = time.time()
            t0 = time.monotonic()
            if tool == "aria2c":
                self.run_aria2c(port, out)
            else:
                self.run_curl("--http2" if tool == "curl-h2" else "--http1.1", port, out)
            wall = time.monotonic() - t0
            place = lambda p, out=out: os.path.join(out, p)
        # The tool's lines of the server's log stay in the work folder for a closer look.
        w = self.wire(self.log_since(offset, f"{self.work}/log-{profile}-{tool}.txt"), t0_wall)
        w["wall"] = wall
        w["bad"] = check_tree(self.files, place)
        shutil.rmtree(out, ignore_errors=True)
        return w

    def report(self, profile, tool, w):
        print(f"  {tool:<9} wall {w['wall']:7.2f} s  conns {w['connections']:4d}  requests {w['requests']:5d} "
              f"({w['files']} files, {w['dups']} repeated, {w['partial']} partial, {w['gave_up']} given up, "
              f"{w['errors']} errors)  sent {w['sent'] / 1e6:7.1f} MB / needed {w['needed'] / 1e6:7.1f} MB = "
              f"{w['sent'] / max(1, w['needed']):.3f}  {','.join(w['protocols'])}  "
              f"{'SHA-1 ok' if w['bad'] == 0 else str(w['bad']) + ' files BAD'}", flush=True)
        print(f"            first request at {w['first']:.2f} s, last answer sent at {w['last']:.2f} s, "
              f"at most {w['per_conn']} requests on one connection", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--small", action="store_true")
    ap.add_argument("--profiles", default="direct,rtt30,link100")
    ap.add_argument("--tools", default=",".join(TOOLS))
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build-bench", "bin", "orvi-launcher"))
    ap.add_argument("--work", default="/tmp/orvi-install-bench")
    opts = ap.parse_args()
    opts.work = os.path.abspath(opts.work)
    os.makedirs(opts.work, exist_ok=True)
    data = os.path.join(opts.work, "small" if opts.small else "full")
    if not os.path.exists(os.path.join(data, "files.tsv")):
        run([sys.executable, os.path.join(HERE, "make_version.py"), data] + (["--small"] if opts.small else []))
    # A fresh launcher folder for each run of the benchmark.
    shutil.rmtree(os.path.join(opts.work, "launcher"), ignore_errors=True)
    make_ca(opts.work)
    bench = Bench(opts)
    total = sum(s for s, _ in bench.files.values())
    print(f"install benchmark: {len(bench.files)} files, {total / 1e6:.1f} MB", flush=True)

    nginx_port = free_port()
    relays = []
    try:
        start_nginx(opts.work, data, nginx_port)
        wait_port(nginx_port)
        ports = {}
        for name, shape in PROFILES.items():
            if shape is None:
                ports[name] = nginx_port
                continue
            delay, per_conn, link = shape
            p = free_port()
            relays.append(subprocess.Popen([sys.executable, os.path.join(ROOT, "bench", "download", "delay_relay.py"),
                                            str(p), str(nginx_port), str(delay), str(per_conn), "--total-rate", str(link)]))
            ports[name] = p
        for p in ports.values():
            wait_port(p)
        for profile in opts.profiles.split(","):
            print(f"{profile}: {PROFILE_TEXT[profile]}", flush=True)
            got = {}
            for tool in opts.tools.split(","):
                try:
                    got[tool] = bench.run_tool(profile, tool, ports[profile])
                except subprocess.CalledProcessError as e:
                    # A peer that gives up (curl's HTTP/2 here, now and then, on a connection the
                    # server closed after its request limit) is reported and left out.
                    print(f"  {tool:<9} failed: exit status {e.returncode}; left out of the comparison", flush=True)
                    continue
                bench.report(profile, tool, got[tool])
            peers = [got[t]["wall"] for t in got if t != "launcher"]
            if "launcher" in got and peers:
                print(f"  launcher / fastest peer: {got['launcher']['wall'] / min(peers):.2f}", flush=True)
            if profile == "link100" and "launcher" in got:
                limit = total / PROFILES["link100"][2]
                print(f"  link's limit {limit:.1f} s: launcher used {100 * limit / got['launcher']['wall']:.0f} % of it",
                      flush=True)
    finally:
        for r in relays:
            r.terminate()
            r.wait()
        pid_file = f"{opts.work}/nginx.pid"
        if os.path.exists(pid_file):
            with open(pid_file) as f:
                os.kill(int(f.read().strip()), signal.SIGQUIT)


main()
