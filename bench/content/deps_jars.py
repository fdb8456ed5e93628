#!/usr/bin/env python3
"""The peer of the mod dependency benchmark (bench/content/deps_tool.cpp).

  deps_jars.py make DIR N   writes N mod jars into DIR: class-file filler, a manifest, and the
                            metadata of one loader each (Fabric, Quilt, NeoForge or Forge), some
                            with nested jars (Fabric `jars`, the jar-in-jar index)
  deps_jars.py read DIR     reads the same entries the launcher reads, with zipfile, tomllib and
                            json: every metadata file of every jar, and those of the nested jars;
                            prints the number of ids it found
"""
import io
import json
import os
import random
import sys
import tomllib
import zipfile

META = ["fabric.mod.json", "quilt.mod.json", "META-INF/neoforge.mods.toml", "META-INF/mods.toml",
        "META-INF/jarjar/metadata.json", "META-INF/MANIFEST.MF"]
CAP = 2 * 1024 * 1024
NESTED_CAP = 16 * 1024 * 1024


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


def make(folder, count):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(600)
    for i in range(count):
        mod = f"mod{i:03d}"
        deps = [f"mod{rng.randrange(count):03d}" for _ in range(3)]
        entries = [(f"com/example/{mod}/C{c}.class", rng.randbytes(2048) + bytes(2048)) for c in range(40)]
        entries.append(("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + ("FMLModType: LIBRARY\r\n" if i % 9 == 0 else "")))
        nested = zip_bytes([("fabric.mod.json", json.dumps({"id": f"{mod}-inner"})),
                            ("META-INF/mods.toml", f'[[mods]]\nmodId="{mod}_inner"\n')])
        kind = i % 4
        if kind == 0:
            entries.append(("fabric.mod.json", json.dumps({
                "schemaVersion": 1, "id": mod, "name": mod.title(), "version": "1.0.0",
                "depends": {d: "*" for d in deps + ["minecraft", "fabricloader"]},
                "jars": [{"file": f"META-INF/jars/{mod}-inner.jar"}],
                "custom": {"modmenu": {"badges": ["library"] if i % 8 == 0 else []}}})))
            entries.append((f"META-INF/jars/{mod}-inner.jar", nested))
        elif kind == 1:
            entries.append(("quilt.mod.json", json.dumps({"schema_version": 1, "quilt_loader": {
                "id": mod, "version": "1.0.0", "metadata": {"name": mod.title()},
                "depends": deps + [{"id": "quilt_loader"}, {"id": "opt", "optional": True}]}})))
        else:
            file = "META-INF/neoforge.mods.toml" if kind == 2 else "META-INF/mods.toml"
            toml = f'modLoader="javafml"\nloaderVersion="[1,)"\nlicense="MIT"\n\n[[mods]]\nmodId="{mod}"\nversion="1.0.0"\ndisplayName="{mod.title()}" # name\n'
            for d in deps + ["minecraft"]:
                toml += f'\n[[dependencies.{mod}]]\nmodId="{d}"\ntype="required"\nmandatory=true\nversionRange="[1,)"\nordering="NONE"\nside="BOTH"\n'
            entries.append((file, toml))
            entries.append(("META-INF/jarjar/metadata.json", json.dumps({"jars": [{
                "identifier": {"group": "com.example", "artifact": f"{mod}_inner"},
                "version": {"range": "[1,)", "artifactVersion": "1"}, "path": f"META-INF/jarjar/{mod}-inner.jar"}]})))
            entries.append((f"META-INF/jarjar/{mod}-inner.jar", nested))
        with open(os.path.join(folder, f"{mod}.jar"), "wb") as f:
            f.write(zip_bytes(entries))


def entry(z, name, cap):
    try:
        info = z.getinfo(name)
    except KeyError:
        return None
    if info.file_size > cap:
        return None
    try:
        return z.read(info)
    except (zipfile.BadZipFile, OSError):
        return None


def ids_of(z, nested_ok):
    found = 0
    for name in META:
        data = entry(z, name, CAP)
        if data is None:
            continue
        if name.endswith(".json"):
            try:
                doc = json.loads(data)
            except ValueError:
                continue
            found += 1
            if nested_ok and isinstance(doc, dict):
                jars = doc.get("jars") if name != "quilt.mod.json" else doc.get("quilt_loader", {}).get("jars")
                for j in (jars or [])[:80]:
                    path = j if isinstance(j, str) else (j.get("file") or j.get("path")) if isinstance(j, dict) else None
                    if isinstance(path, str):
                        inner = entry(z, path.lstrip("/"), NESTED_CAP)
                        if inner is not None:
                            try:
                                found += ids_of(zipfile.ZipFile(io.BytesIO(inner)), False)
                            except zipfile.BadZipFile:
                                pass
        elif name.endswith(".toml"):
            try:
                doc = tomllib.loads(data.decode("utf-8", "replace"))
            except tomllib.TOMLDecodeError:
                continue
            found += len(doc.get("mods", [])) + sum(len(v) for v in doc.get("dependencies", {}).values())
        else:
            found += data.decode("utf-8", "replace").count("FMLModType")
    return found


def read(folder):
    total = 0
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".jar"):
            continue
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as z:
                total += ids_of(z, True)
        except (zipfile.BadZipFile, OSError):
            pass
    print(total)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        sys.exit(__doc__)
