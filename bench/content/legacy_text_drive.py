#!/usr/bin/env python3
# Old mods with large mcmod.info files through the release launcher (build-bench, test seams on):
# 80 jars of 2 MiB and 40 of 8 MiB whose names GBK, Big5 and EUC-KR read alike, in two offline
# Forge 1.7.10 instances; two content refreshes and three drop checks of one small jar each, timed.
#   python3 bench/content/legacy_text_drive.py build-bench/bin/orvi-launcher
import json, os, re, shutil, subprocess, sys, tempfile, threading, time, urllib.request, zipfile
exe = sys.argv[1]
root = tempfile.mkdtemp(prefix="decoder-e2e-")
app = os.path.join(root, "app"); data = os.path.join(app, "OrviData")
os.makedirs(data); shutil.copy(exe, os.path.join(app, "orvi-launcher")); open(os.path.join(app, "Orvi.portable"), "w").close()
def instance(name, jars, size):
    inst = os.path.join(data, "minecraft/instances", name)
    os.makedirs(os.path.join(inst, "Orvi")); os.makedirs(os.path.join(inst, "mods"))
    json.dump({"format": 2, "name": name, "gameVersion": "1.7.10", "loader": {"kind": "forge", "version": "10.13.4.1614"}, "createdAt": 1},
              open(os.path.join(inst, "Orvi/instance.json"), "w"))
    body = b"\xB0\xA1" * (size // 2)
    for i in range(jars):
        with zipfile.ZipFile(os.path.join(inst, "mods/m%d.jar" % i), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("mcmod.info", b'[{"modid":"m%d","name":"' % i + body + b'"}]')
instance("two", 80, 2 << 20)
instance("eight", 40, (8 << 20) - 64)
dropdir = os.path.join(root, "in"); os.makedirs(dropdir)
with zipfile.ZipFile(os.path.join(dropdir, "small.jar"), "w") as z:
    z.writestr("mcmod.info", '[{"modid":"small","name":"Small","version":"1"}]')
for d in ["home/data", "run"]: os.makedirs(os.path.join(root, d))
os.chmod(os.path.join(root, "run"), 0o700)
env = {"HOME": root + "/home", "XDG_RUNTIME_DIR": root + "/run", "XDG_DATA_HOME": root + "/home/data", "XDG_STATE_HOME": root + "/home/state",
       "ORVI_BRIDGE_OPEN": "0", "PATH": os.environ["PATH"],
       "ORVI_TEST_CONNECT_TO": "api.modrinth.com:443:127.0.0.1:9,api.curseforge.com:443:127.0.0.1:9"}
p = subprocess.Popen([os.path.join(app, "orvi-launcher"), "--browser"], cwd=app, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
base = token = None
while base is None:
    line = p.stdout.readline().decode()
    m = re.search(r"(http://127\.\d+\.\d+\.\d+:\d+)/#token=([0-9A-Za-z_-]+)", line)
    if m: base, token = m.group(1), m.group(2)
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
def call(cmd, args):
    req = urllib.request.Request(base + "/invoke/" + cmd, data=json.dumps(args).encode(), headers={"X-Orvi-Token": token, "Content-Type": "application/json"})
    t = time.time(); body = opener.open(req, timeout=600).read(); return time.time() - t, json.loads(body)
events = []
def listen():
    r = opener.open(urllib.request.Request(base + "/events?token=" + token), timeout=600)
    name = None
    for raw in r:
        line = raw.decode().rstrip("\n")
        if line.startswith("event:"): name = line[6:].strip()
        elif line.startswith("data:") and name == "files-dropped": events.append(json.loads(line[5:]))
threading.Thread(target=listen, daemon=True).start()
time.sleep(0.5)
def vmhwm():
    for l in open("/proc/%d/status" % p.pid):
        if l.startswith("VmHWM"): return l.split()[1] + " kB"
for inst in ["two", "eight"]:
    for n in range(2):
        t, items = call("content_refresh", {"instanceId": inst, "kind": "mod"})
        print(inst, "refresh", n, "%.2f s" % t, len(items), items[0]["title"], vmhwm())
    for n in range(3):
        before = len(events)
        req = urllib.request.Request(base + "/test-seams/drag", data=json.dumps({"kind": "drop", "paths": [dropdir + "/small.jar"]}).encode(),
                                     headers={"X-Orvi-Token": token, "Content-Type": "application/json"})
        opener.open(req).read()
        while len(events) <= before: time.sleep(0.02)
        tok = events[-1]["items"][0]["token"]
        t, checks = call("drops_check", {"tokens": [tok], "instanceId": inst})
        print(inst, "drop check", n, "%.2f s" % t, vmhwm())
        call("drops_discard", {"tokens": [tok]})
p.terminate(); p.wait(10)
shutil.rmtree(root)
