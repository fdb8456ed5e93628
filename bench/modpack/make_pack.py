#!/usr/bin/env python3
"""Generates a Fabric pack shaped like a large real one, for the import benchmark, beside the game
version of the install benchmark (bench/install/make_version.py, full scale) it builds on: the
files lie under OUT/srv/<host>/<path> as the official hosts serve them, OUT/files.tsv lists every
served file ("<host><path>\t<size>\t<sha1>"), OUT/pack.mrpack is the pack and OUT/pack.json says
what a correct import holds ("mods": the fetched files, "overrides": the unpacked ones).

    make_pack.py OUT

300 mods on cdn.modrinth.com (3 of them server-only, so 297 are fetched), about 150 MB of random
bytes in real jars (sizes log-uniform, a few large ones); 166 override files (configs of 200 B to
40 KB, a few resource files up to 1 MB); the Fabric loader's profile on meta.fabricmc.net and its
libraries on maven.fabricmc.net, with their SHA-1s and sizes as the meta service gives them.
Contents are random (fixed seed); every hash in the index is right."""
import hashlib
import json
import os
import random
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "install"))
from make_version import VERSION_ID, Out, jar_bytes, log_uniform  # noqa: E402

CDN = "cdn.modrinth.com"
FABRIC_META = "meta.fabricmc.net"
FABRIC_MAVEN = "maven.fabricmc.net"
LOADER = "0.16.9"
MODS, SERVER_ONLY, OVERRIDES = 300, 3, 166
MODS_TOTAL = 150 * 1000 * 1000


def mod_sizes(rnd):
    sizes = [log_uniform(rnd, 20 * 1024, 4 * 1024 * 1024) for _ in range(MODS)]
    factor = MODS_TOTAL / sum(sizes)
    return [max(8 * 1024, int(s * factor)) for s in sizes]


def mod_jar(rnd, size, mod_id):
    """A jar of about `size` bytes: its fabric.mod.json and one stored entry of random bytes."""
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("fabric.mod.json", json.dumps({"schemaVersion": 1, "id": mod_id, "version": "1.0.0",
                                                  "environment": "*", "depends": {"fabricloader": ">=0.14"}}))
        z.writestr(f"{mod_id}/Blob.class", rnd.randbytes(max(16, size - 400)))
    return buf.getvalue()


def fabric(out, rnd):
    """The loader's libraries and its profile for the game version."""
    libs = [("net.fabricmc:fabric-loader:" + LOADER, 1_400_000), ("net.fabricmc:intermediary:" + VERSION_ID, 700_000),
            ("net.fabricmc:sponge-mixin:0.15.4+mixin.0.8.7", 1_500_000), ("org.ow2.asm:asm:9.7.1", 125_000),
            ("org.ow2.asm:asm-analysis:9.7.1", 35_000), ("org.ow2.asm:asm-commons:9.7.1", 73_000),
            ("org.ow2.asm:asm-tree:9.7.1", 52_000), ("org.ow2.asm:asm-util:9.7.1", 95_000),
            ("io.github.llamalad7:mixinextras-fabric:0.4.1", 250_000)]
    libraries = []
    for name, size in libs:
        group, artifact, version = name.split(":")
        rel = f"{group.replace('.', '/')}/{artifact}/{version}/{artifact}-{version}.jar"
        ref = out.put(FABRIC_MAVEN, "/" + rel, jar_bytes(rnd, size, f"{artifact}/Main.class"))
        libraries.append({"name": name, "url": f"https://{FABRIC_MAVEN}/", "sha1": ref["sha1"], "size": ref["size"]})
    vid = f"fabric-loader-{LOADER}-{VERSION_ID}"
    profile = {"id": vid, "inheritsFrom": VERSION_ID, "releaseTime": "2024-11-26T00:00:00+0000",
               "time": "2024-11-26T00:00:00+0000", "type": "release", "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
               "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
               "libraries": libraries}
    out.put(FABRIC_META, f"/v2/versions/loader/{VERSION_ID}/{LOADER}/profile/json", json.dumps(profile).encode())


def main():
    out_dir = sys.argv[1]
    subprocess.run([sys.executable, os.path.join(os.path.dirname(HERE), "install", "make_version.py"), out_dir],
                   check=True)
    out = Out(out_dir)
    rnd = random.Random(70300)
    fabric(out, rnd)
    files, mods = [], {}
    for i, size in enumerate(mod_sizes(rnd)):
        mod_id = f"benchmod{i:03d}"
        data = mod_jar(rnd, size, mod_id)
        project = "".join(rnd.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") for _ in range(8))
        version = "".join(rnd.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") for _ in range(8))
        ref = out.put(CDN, f"/data/{project}/versions/{version}/{mod_id}-1.0.0.jar", data)
        server_only = i % (MODS // SERVER_ONLY) == MODS // SERVER_ONLY - 1
        path = f"mods/{mod_id}-1.0.0.jar"
        files.append({"path": path, "hashes": {"sha1": ref["sha1"], "sha512": hashlib.sha512(data).hexdigest()},
                      "env": {"client": "unsupported" if server_only else "required", "server": "required"},
                      "downloads": [ref["url"]], "fileSize": len(data)})
        if not server_only:
            mods[path] = {"url": ref["url"][len("https://"):], "sha1": ref["sha1"], "size": len(data)}
    overrides = {}
    for i in range(OVERRIDES):
        if i % 40 == 39:
            rel, data = f"resourcepacks/bench/textures/t{i:03d}.png", rnd.randbytes(log_uniform(rnd, 100_000, 1_000_000))
        else:
            words = " ".join(rnd.choice(["true", "false", "speed", "range", "1", "0.5", "enabled", "render"])
                             for _ in range(log_uniform(rnd, 40, 6000)))
            rel, data = f"config/mod{i:03d}/settings-{i:03d}.toml", f"# bench config {i}\n{words}\n".encode()
        overrides[rel] = {"sha1": hashlib.sha1(data).hexdigest(), "size": len(data), "data": data}
    index = {"formatVersion": 1, "game": "minecraft", "versionId": "1.0.0", "name": "Bench Import Pack",
             "summary": "A generated pack for the import benchmark", "files": files,
             "dependencies": {"minecraft": VERSION_ID, "fabric-loader": LOADER}}
    tmp = os.path.join(out_dir, "pack.mrpack.tmp")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("modrinth.index.json", json.dumps(index, indent=1))
        for rel, o in overrides.items():
            z.writestr("overrides/" + rel, o["data"],
                       compress_type=zipfile.ZIP_STORED if rel.endswith(".png") else zipfile.ZIP_DEFLATED)
    os.replace(tmp, os.path.join(out_dir, "pack.mrpack"))
    with open(os.path.join(out_dir, "pack.json"), "w") as f:
        json.dump({"name": index["name"], "loader": f"fabric-loader-{LOADER}-{VERSION_ID}",
                   "loader_ref": {"kind": "fabric", "version": LOADER}, "mods": mods,
                   "overrides": {rel: {"sha1": o["sha1"], "size": o["size"]} for rel, o in overrides.items()}}, f)
    with open(os.path.join(out_dir, "files.tsv"), "a") as f:
        for path, size, sha1 in out.rows:
            f.write("%s\t%d\t%s\n" % (path, size, sha1))
    print("generated %d mods (%d fetched, %.1f MB), %d overrides, the loader's %d files" %
          (MODS, len(mods), sum(m["size"] for m in mods.values()) / 1e6, len(overrides), len(out.rows) - MODS))


main()
