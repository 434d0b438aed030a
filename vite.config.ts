import { defineConfig } from "vite";

// The UI is served by the host from inside the program at app://main/.
export default defineConfig({
  root: "ui",
  base: "/",
  publicDir: "public",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    // One script bundle and one style sheet (a second small chunk is allowed for on-demand code).
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
  },
});
