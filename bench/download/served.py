"""What the network benchmarks share: files served by nginx over TLS (HTTP/2 and HTTP/1.1 by ALPN,
a throw-away CA) under the official host names, the delay and bandwidth relays of the profiles in
front of it, what nginx's access log says about a tool's run, the peers (curl --parallel and
aria2c) and the release launcher in portable mode, its bridge driven like the page does.

Used by bench/install/run.py and bench/modpack/import_run.py; import it with this folder on
sys.path."""
import hashlib
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))

PROFILES = {
    # name: (one-way delay ms, bytes/s per connection, bytes/s for the link), None: direct
    "direct": None,
    "rtt30": (15, 5_000_000, 0),
    "link100": (40, 0, 12_500_000),
}
PROFILE_TEXT = {"direct": "no limits", "rtt30": "30 ms round trip, 40 Mbit/s per connection",
                "link100": "80 ms round trip, 100 Mbit/s in all"}

# The shipped path: the benchmark runs in a mount and network namespace of its own (only loopback
# inside), where /etc/hosts is a bind-mounted file that points the official host names at the
# current profile's address and the system's CA bundle is a bind-mounted copy with the mirror's CA
# added, so the release launcher without test seams, curl and aria2c all find the mirror and trust
# it as they would a real server. The addresses are of the benchmarking range 198.18.0.0/15, put on
# the namespace's loopback device (no packet can leave it): the launcher refuses loopback and
# private answers for public names (a rebinding guard), and takes these as a proxy's fake-IP
# answers, which it connects to directly. nginx listens on 443 of the direct address, each relay on
# 443 of its profile's; nothing listens on the refused address.
ADDRESSES = {"direct": "198.18.0.1", "rtt30": "198.18.0.2", "link100": "198.18.0.3"}
REFUSED_ADDRESS = "198.18.0.9"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def enter_private_network(work):
    """Runs this script again inside its own namespaces (see ADDRESSES); returns inside them."""
    if os.environ.get("ORVI_BENCH_PRIVATE_NET") == "1":
        return
    bundle = f"{work}/system-bundle.crt"
    with open(bundle, "wb") as out:
        for src in (SYSTEM_BUNDLE, f"{work}/ca.pem"):
            with open(src, "rb") as f:
                data = f.read()
            out.write(data if data.endswith(b"\n") else data + b"\n")
    with open(f"{work}/hosts", "w") as f:
        f.write("127.0.0.1 localhost\n")
    addrs = " && ".join(f"ip addr add {a}/32 dev lo" for a in [*ADDRESSES.values(), REFUSED_ADDRESS])
    script = ('ip link set lo up && ' + addrs +
              ' && mount --bind "$0" /etc/hosts && mount --bind "$1" "$2" && shift 2 && exec "$@"')
    cmd = ["unshare", "--mount", "--net"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    env = dict(os.environ, ORVI_BENCH_PRIVATE_NET="1")
    sys.stdout.flush()
    os.execvpe("unshare", cmd + ["sh", "-c", script, f"{work}/hosts", bundle, SYSTEM_BUNDLE, sys.executable,
                                 *sys.argv], env)


def point_names(work, hosts, address, refused=()):
    """Points `hosts` at `address` and `refused` at the refused address, for every process in the
    namespaces (the file is rewritten in place: the bind mount holds it)."""
    with open(f"{work}/hosts", "w") as f:
        f.write("127.0.0.1 localhost\n")
        f.write(address + " " + " ".join(hosts) + "\n")
        if refused:
            f.write(REFUSED_ADDRESS + " " + " ".join(refused) + "\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def make_ca(work, hosts):
    if os.path.exists(os.path.join(work, "server.pem")):
        return
    o = lambda *a: run(["openssl", *a], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    o("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "30",
      "-subj", "/CN=orvi bench CA", "-keyout", f"{work}/ca.key", "-out", f"{work}/ca.pem")
    o("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=" + hosts[0],
      "-keyout", f"{work}/server.key", "-out", f"{work}/server.csr")
    with open(f"{work}/ext.cnf", "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
    o("x509", "-req", "-in", f"{work}/server.csr", "-CA", f"{work}/ca.pem", "-CAkey", f"{work}/ca.key",
      "-CAcreateserial", "-days", "30", "-extfile", f"{work}/ext.cnf", "-out", f"{work}/server.pem")


def start_nginx(work, data, port, hosts, address="127.0.0.1"):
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
    listen {address}:{port} ssl http2;
    server_name {' '.join(hosts)};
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


def stop_nginx(work):
    pid_file = f"{work}/nginx.pid"
    if os.path.exists(pid_file):
        with open(pid_file) as f:
            os.kill(int(f.read().strip()), signal.SIGQUIT)


def wait_port(port, host="127.0.0.1"):
    for _ in range(100):
        try:
            socket.create_connection((host, port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def start_relays(nginx_port, addresses=None):
    """One relay per limited profile in front of nginx; the port of each profile, and the relay
    processes (for stop_relays). With `addresses` (the shipped path) each relay listens on port 443
    of its profile's address."""
    ports, relays = {}, []
    for name, shape in PROFILES.items():
        if shape is None:
            ports[name] = nginx_port
            continue
        delay, per_conn, link = shape
        p = 443 if addresses else free_port()
        host = addresses[name] if addresses else "127.0.0.1"
        target = addresses["direct"] if addresses else "127.0.0.1"
        relays.append(subprocess.Popen([sys.executable, os.path.join(HERE, "delay_relay.py"), str(p), str(nginx_port),
                                        str(delay), str(per_conn), "--total-rate", str(link), "--listen-host", host,
                                        "--target-host", target]))
        ports[name] = p
    for name, p in ports.items():
        wait_port(p, addresses[name] if addresses else "127.0.0.1")
    return ports, relays


def stop_relays(relays):
    for r in relays:
        r.terminate()
        r.wait()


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


class AccessLog:
    """nginx's access log in the work folder, read per tool run."""

    def __init__(self, work, files):
        self.work = work
        self.files = files

    def offset(self):
        path = f"{self.work}/access.log"
        return os.path.getsize(path) if os.path.exists(path) else 0

    def since(self, offset, keep):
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
                "protocols": sorted({r[3] for r in rows}), **timeline(rows, t0)}


def timeline(rows, t0):
    if not rows:
        return {"first": 0.0, "last": 0.0, "per_conn": 0}
    first = min(r[5] - r[6] for r in rows) - t0
    last = max(r[5] for r in rows) - t0
    per_conn = {}
    for r in rows:
        per_conn[r[0]] = per_conn.get(r[0], 0) + 1
    return {"first": first, "last": last, "per_conn": max(per_conn.values())}


def run_curl(work, port, out, paths, proto="--http2"):
    """curl --parallel (64 at a time) of https://<path> for every path into out/<path>; it checks
    no hashes itself (the caller does). Port None: the shipped path (the names and the trust are
    the system's)."""
    cfg = f"{work}/curl.cfg"
    with open(cfg, "w") as f:
        for p in paths:
            f.write(f'url = "https://{p}"\noutput = "{p}"\n')
    seams = [] if port is None else ["--cacert", f"{work}/ca.pem", "--connect-to", f"::127.0.0.1:{port}"]
    run(["curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", "64", proto, *seams,
         "--create-dirs", "--output-dir", out, "-K", cfg])


def sha1sum_check(work, out, files):
    """sha1sum -c of `files` ({path: (size, sha1)}) below `out`; fails on a bad copy."""
    sums = f"{work}/sha1sums.txt"
    with open(sums, "w") as f:
        for p, (_, sha1) in files.items():
            f.write(f"{sha1}  {p}\n")
    run(["sha1sum", "--quiet", "-c", sums], cwd=out)


def run_aria2c(work, port, out, files, hosts):
    """aria2c -j64 -x16 of https://<path> for every file ({path: (size, sha1)}) into out/<path>,
    each SHA-1 checked by aria2c itself."""
    lst = f"{work}/aria2.txt"
    with open(lst, "w") as f:
        for p, (_, sha1) in files.items():
            host, rest = p.split("/", 1)
            where = host if port is None else f"{host}:{port}"
            f.write(f"https://{where}/{rest}\n  out={p}\n  checksum=sha-1={sha1}\n")
    aria = ["aria2c", "-i", lst, "-d", out, "-j64", "-x16", "--check-integrity=true", "--async-dns=false",
            "--file-allocation=none", "--console-log-level=error", "--summary-interval=0", "--download-result=hide",
            "-q"]
    if port is None:  # the shipped path: the names and the trust are the system's
        run(aria)
        return
    aria.append(f"--ca-certificate={work}/ca.pem")
    hosts_file = f"{work}/seam-hosts"
    with open(hosts_file, "w") as f:
        f.write("127.0.0.1 localhost " + " ".join(hosts) + "\n")
    # The host names point at loopback in this process's own view of /etc/hosts only.
    run(["unshare", "-m", "sh", "-c", f'mount --bind "$0" /etc/hosts && exec "$@"', hosts_file, *aria])


class Launcher:
    """The release launcher in portable mode in `home`, its bridge driven like the page does;
    `hosts` reach the loopback server on `port`, `refused` a closed port (nothing answers there),
    `args` follow the program's name. Port None: the shipped path, no test seams (the names and the
    trust are the system's, see ADDRESSES)."""

    def __init__(self, exe, home, ca, port, hosts, args=(), refused=()):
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
               **({"ORVI_LOG": os.environ["ORVI_LOG"]} if "ORVI_LOG" in os.environ else {})}
        if port is not None:
            env.update({"ORVI_TEST_CA_FILE": ca, "ORVI_TEST_SYSTEM_HOSTS": "",
                        "ORVI_TEST_CONNECT_TO": ",".join([f"{h}:443:127.0.0.1:{port}" for h in hosts] +
                                                         [f"{h}:443:127.0.0.1:9" for h in refused])})
        self.proc = subprocess.Popen([os.path.join(app, "orvi-launcher"), *args], cwd=app, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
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
        self.events = []  # (name, payload) as they came
        self.events_cv = threading.Condition()

    def call(self, command, args):
        req = urllib.request.Request(f"{self.base}/invoke/{command}", data=json.dumps(args).encode(), method="POST",
                                     headers={"X-Orvi-Token": self.token, "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read() or b"null")

    def listen(self):
        """Starts reading the bridge's event stream (events then land in `events`)."""
        stream = urllib.request.urlopen(f"{self.base}/events?token={self.token}", timeout=3600)

        def read():
            name, data = None, []
            try:
                for raw in stream:
                    line = raw.decode("utf-8").rstrip("\n")
                    if line.startswith("event: "):
                        name = line[7:]
                    elif line.startswith("data: "):
                        data.append(line[6:])
                    elif not line and name is not None:
                        try:
                            payload = json.loads("\n".join(data))
                        except ValueError:
                            payload = None
                        with self.events_cv:
                            self.events.append((name, payload))
                            self.events_cv.notify_all()
                        name, data = None, []
            except Exception:
                pass  # the launcher went away

        threading.Thread(target=read, daemon=True).start()

    def wait_event(self, match, timeout=60):
        """The first event so far or to come for which match(name, payload) holds."""
        deadline = time.monotonic() + timeout
        with self.events_cv:
            while True:
                for e in self.events:
                    if match(*e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no such event from the launcher")
                self.events_cv.wait(left)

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


def wire_line(tool, w):
    """One tool's figures from the server's side (AccessLog.wire plus its wall time and bad files)."""
    return (f"  {tool:<12} wall {w['wall']:7.2f} s  conns {w['connections']:4d}  requests {w['requests']:5d} "
            f"({w['files']} files, {w['dups']} repeated, {w['partial']} partial, {w['gave_up']} given up, "
            f"{w['errors']} errors)  sent {w['sent'] / 1e6:7.1f} MB / needed {w['needed'] / 1e6:7.1f} MB = "
            f"{w['sent'] / max(1, w['needed']):.3f}  {','.join(w['protocols'])}  "
            f"{'SHA-1 ok' if w['bad'] == 0 else str(w['bad']) + ' files BAD'}\n"
            f"               first request at {w['first']:.2f} s, last answer sent at {w['last']:.2f} s, "
            f"at most {w['per_conn']} requests on one connection")


def wire_table(table):
    """The Markdown table of a benchmark: per profile and tool the median wall time of its runs
    (and their range), the bytes nginx sent in a median run, and the median over the fastest peer's.
    `table`: (profile, {tool: [wire figures of each run]}, load) rows."""
    lines = ["| profile | tool | median of runs | range | bytes on the wire | over the fastest peer | load |",
             "|---|---|---|---|---|---|---|"]
    for profile, got, load in table:
        med = {t: statistics.median(w["wall"] for w in ws) for t, ws in got.items() if ws}
        peers = [m for t, m in med.items() if t != "launcher"]
        for tool, ws in got.items():
            if not ws:
                lines.append(f"| {PROFILE_TEXT[profile]} | {tool} | failed | - | - | - | {load:.2f} |")
                continue
            walls = sorted(w["wall"] for w in ws)
            sent = statistics.median(w["sent"] for w in ws)
            ratio = f"{med[tool] / min(peers):.2f}" if peers else "-"
            lines.append(f"| {PROFILE_TEXT[profile]} | {tool} | {med[tool]:.2f} s ({len(ws)}) | "
                         f"{walls[0]:.2f}-{walls[-1]:.2f} s | {sent / 1e6:.1f} MB | {ratio} | {load:.2f} |")
    return "\n".join(lines)
