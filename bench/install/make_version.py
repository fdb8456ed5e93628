#!/usr/bin/env python3
"""Generates a game version shaped like a real vanilla release, for the install benchmark: the
files lie under OUT/srv/<host>/<path> as the official hosts serve them (nginx's root is
OUT/srv/$host), and OUT/files.tsv lists every file ("<host><path>\t<size>\t<sha1>").

    make_version.py OUT [--small]

Full scale: 3,995 asset objects of 1 KB-11 MB, 57 library files, a 25 MB client jar, the asset
index, the version JSON and the version manifest; about 4,058 files and 347 MB. --small keeps the
shape at about a tenth (400 objects, 12 libraries, a 4 MB client jar, about 35 MB). Contents are
random (fixed seed), so every object has its own SHA-1; the jars are real zip archives."""
import hashlib
import io
import json
import math
import os
import random
import sys
import zipfile

VERSION_ID = "1.20.1"
ASSET_INDEX_ID = "5"
META = "piston-meta.mojang.com"
DATA = "piston-data.mojang.com"
LIBS = "libraries.minecraft.net"
OBJECTS = "resources.download.minecraft.net"
HOSTS = [META, DATA, LIBS, OBJECTS]

FULL = {"objects": 3995, "large_objects": 95, "libraries": 57, "client": 25 * 1024 * 1024,
        "assets_total": 296 * 1024 * 1024}
SMALL = {"objects": 400, "large_objects": 10, "libraries": 12, "client": 4 * 1024 * 1024,
         "assets_total": 28 * 1024 * 1024}


def log_uniform(rnd, lo, hi):
    return int(math.exp(rnd.uniform(math.log(lo), math.log(hi))))


def object_sizes(rnd, scale):
    """Mostly small objects (sounds, textures, language files) and a few large ones (music),
    the large ones scaled so that the assets come to the scale's total."""
    small = [log_uniform(rnd, 1024, 100 * 1024) for _ in range(scale["objects"] - scale["large_objects"])]
    large = [log_uniform(rnd, 100 * 1024, 11 * 1024 * 1024) for _ in range(scale["large_objects"])]
    factor = (scale["assets_total"] - sum(small)) / sum(large)
    large = [max(100 * 1024, min(11 * 1024 * 1024, int(s * factor))) for s in large]
    sizes = small + large
    rnd.shuffle(sizes)
    return sizes


def jar_bytes(rnd, size, entry):
    """A zip archive of about `size` bytes with one stored entry of random bytes."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr(entry, rnd.randbytes(max(16, size - 200)))
    return buf.getvalue()


class Out:
    def __init__(self, root):
        self.root = root
        self.rows = []

    def put(self, host, path, data):
        target = os.path.join(self.root, "srv", host, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        sha1 = hashlib.sha1(data).hexdigest()
        self.rows.append((host + path, len(data), sha1))
        return {"url": "https://" + host + path, "sha1": sha1, "size": len(data)}


def main():
    out_dir = sys.argv[1]
    scale = SMALL if "--small" in sys.argv[2:] else FULL
    rnd = random.Random(4058)
    out = Out(out_dir)

    index = {"objects": {}}
    for i, size in enumerate(object_sizes(rnd, scale)):
        data = rnd.randbytes(size)
        sha1 = hashlib.sha1(data).hexdigest()
        out.put(OBJECTS, "/%s/%s" % (sha1[:2], sha1), data)
        kind = "sounds/s%04d.ogg" % i if size > 64 * 1024 else "textures/t%04d.png" % i
        index["objects"]["minecraft/" + kind] = {"hash": sha1, "size": size}
    index_text = json.dumps(index).encode()
    index_sha1 = hashlib.sha1(index_text).hexdigest()
    index_ref = out.put(META, "/v1/packages/%s/%s.json" % (index_sha1, ASSET_INDEX_ID), index_text)

    libraries = []
    for i in range(scale["libraries"]):
        group, name, ver = "org/bench/lib%02d" % i, "lib%02d" % i, "1.%d.0" % i
        rel = "%s/%s/%s/%s-%s.jar" % (group, name, ver, name, ver)
        data = jar_bytes(rnd, log_uniform(rnd, 5 * 1024, 3 * 1024 * 1024), "org/bench/C%02d.class" % i)
        ref = out.put(LIBS, "/" + rel, data)
        libraries.append({"name": "org.bench.lib%02d:%s:%s" % (i, name, ver),
                          "downloads": {"artifact": dict(ref, path=rel)}})

    client = jar_bytes(rnd, scale["client"], "net/minecraft/client/main/Main.class")
    client_sha1 = hashlib.sha1(client).hexdigest()
    client_ref = out.put(DATA, "/v1/objects/%s/client.jar" % client_sha1, client)

    version = {
        "id": VERSION_ID, "type": "release", "mainClass": "net.minecraft.client.main.Main",
        "releaseTime": "2023-06-12T13:25:51+00:00", "time": "2023-06-12T13:25:51+00:00",
        "assets": ASSET_INDEX_ID, "complianceLevel": 1, "minimumLauncherVersion": 21,
        "arguments": {"game": ["--username", "${auth_player_name}", "--version", "${version_name}"],
                      "jvm": ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]},
        "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
        "downloads": {"client": client_ref},
        "libraries": libraries,
        "assetIndex": dict(index_ref, id=ASSET_INDEX_ID, totalSize=sum(o["size"] for o in index["objects"].values())),
    }
    version_text = json.dumps(version, indent=2).encode()
    version_sha1 = hashlib.sha1(version_text).hexdigest()
    version_ref = out.put(META, "/v1/packages/%s/%s.json" % (version_sha1, VERSION_ID), version_text)
    manifest = {"latest": {"release": VERSION_ID, "snapshot": VERSION_ID},
                "versions": [{"id": VERSION_ID, "type": "release", "url": version_ref["url"],
                              "time": version["time"], "releaseTime": version["releaseTime"],
                              "sha1": version_sha1, "complianceLevel": 1}]}
    out.put(META, "/mc/game/version_manifest_v2.json", json.dumps(manifest).encode())

    with open(os.path.join(out_dir, "files.tsv.tmp"), "w") as f:
        for path, size, sha1 in out.rows:
            f.write("%s\t%d\t%s\n" % (path, size, sha1))
    os.replace(os.path.join(out_dir, "files.tsv.tmp"), os.path.join(out_dir, "files.tsv"))
    total = sum(r[1] for r in out.rows)
    print("generated %d files, %.1f MB" % (len(out.rows), total / 1e6))


if __name__ == "__main__":
    main()
