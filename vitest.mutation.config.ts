// The unit tests of the connection core, the account client and the stores, for the mutation
// run over ui/core/connection and ui/account (`npm run test:mutation`). Stryker's Vitest runner
// takes one flat configuration; the integration and end-to-end projects need the built host.
import { defineConfig } from "vitest/config";

export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: {
    globals: true,
    include: ["ui/core/connection/**/*.test.ts", "ui/account/**/*.test.ts", "ui/stores/**/*.test.ts"],
    environment: "node",
    setupFiles: ["tests/ui/setup.ts"],
  },
});
