import { defineConfig, type Rollup } from "vite";

// The screens each load when first shown (ui/app/screens.ts). Their code goes in three chunks
// instead of one per screen and per shared piece, which would cost more in all (every chunk pays
// for its own imports and exports and compresses alone): the sign-in and registration screens,
// what they share with the signed-in screens, and the signed-in screens. What the app shell needs
// goes in a chunk of its own too: left unnamed, Rollup would move it into the first chunk that
// uses it, and the entry would load that chunk at once.
const GUEST_SCREENS = /\/ui\/screens\/(login|register)\//;
const HOME_SCREEN = /\/ui\/screens\/home\/HomeScreen\.tsx$/;

function screenChunk(id: string, { getModuleInfo }: Rollup.ManualChunkMeta): string | undefined {
  const roots: string[] = [];
  const seen = new Set<string>();
  const stack = [id];
  while (stack.length > 0) {
    const at = stack.pop()!;
    if (seen.has(at)) continue;
    seen.add(at);
    const info = getModuleInfo(at);
    if (!info) continue;
    if (info.isEntry) return at === id ? undefined : "app"; // the app shell needs it at once
    if (info.dynamicImporters.length > 0) roots.push(at);
    stack.push(...info.importers);
  }
  if (roots.length === 0) return undefined;
  const guest = roots.filter((r) => GUEST_SCREENS.test(r)).length;
  if (guest === roots.length) return "guest";
  if (guest > 0) return "shared";
  return roots.some((r) => HOME_SCREEN.test(r)) ? "home" : "screens";
}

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
    // The app shell in the entry script, the screens in the chunks above (the host embeds every
    // file of the build); one style sheet.
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
    // bench/bundle.mjs reads the chunks' import graph from it (what loads before the sign-in screen).
    manifest: true,
    rollupOptions: {
      output: { manualChunks: screenChunk },
      // MUI's files start with "use client", which means nothing outside server rendering.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
});
