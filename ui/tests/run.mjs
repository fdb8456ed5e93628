// Compiles the interface's store tests with its TypeScript and runs them with node's test
// runner.   node run.mjs <output folder> [<generated bindings.ts>]
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, "..");
const out = path.resolve(process.argv[2] ?? path.join(ui, "..", "build", "ui-unit"));
const bindings = path.resolve(process.argv[3] ?? path.join(out, "..", "generated", "ui", "bindings.ts"));
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const tests = readdirSync(here).filter((f) => f.endsWith(".test.ts"));
const config = path.join(out, "tsconfig.json");
writeFileSync(config, JSON.stringify({
  extends: path.join(ui, "tsconfig.json"),
  compilerOptions: {
    noEmit: false, module: "CommonJS", moduleResolution: "Node10", outDir: path.join(out, "js"), rootDir: "/", esModuleInterop: true,
    baseUrl: ui, paths: { "@orvi/generated-bindings": [bindings] }, types: [], isolatedModules: false, verbatimModuleSyntax: false,
  },
  files: [...tests.map((f) => path.join(here, f)), path.join(here, "node-test.d.ts")],
}));
const tsc = spawnSync(process.execPath, [path.join(ui, "node_modules/typescript/bin/tsc"), "-p", config], { stdio: "inherit" });
if (tsc.status !== 0) process.exit(tsc.status ?? 1);
// The compiled files are CommonJS: a package file without "type" keeps node from reading them as modules.
writeFileSync(path.join(out, "js", "package.json"), "{}\n");
const files = tests.map((f) => path.join(out, "js", here, f.replace(/\.ts$/, ".js")));
// The compiled files lie outside the interface's folder: its packages are found through NODE_PATH.
const env = { ...process.env, NODE_PATH: path.join(ui, "node_modules") };
const run = spawnSync(process.execPath, ["--test", ...files], { stdio: "inherit", env });
process.exit(run.status ?? 1);
