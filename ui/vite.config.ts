import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
// The bindings module is generated from the launcher's command registry by the CMake build.
const bindings = process.env.ORVI_BINDINGS ?? path.resolve(here, "../build/generated/ui/bindings.ts");

export default defineConfig({
  plugins: [react()],
  base: "/",
  resolve: {
    alias: { "@orvi/generated-bindings": bindings },
  },
  build: {
    target: "es2022",
    sourcemap: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    // One script for the whole page (the catalogues included): nothing is fetched as code after
    // the page has started (see App.tsx).
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
});
