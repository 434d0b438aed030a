import { defineConfig } from "vitest/config";

export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: {
    globals: true,
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          include: ["ui/**/*.test.{ts,tsx}", "tools/**/*.test.ts", "tests/reliability/**/*.test.ts"],
          environment: "node",
          setupFiles: ["tests/ui/setup.ts"],
          // Component tests render whole screens; with both cores busy (the test command runs
          // files in parallel) a first render can take seconds. Hangs still end the test.
          testTimeout: 20_000,
        },
      },
      {
        // Against the real host harness, the substitute engine and the fake account service.
        // Tests that start engines use fixed ports: run files one at a time.
        extends: true,
        test: {
          name: "integration",
          include: ["tests/integration/**/*.test.ts"],
          environment: "node",
          pool: "forks",
          poolOptions: { forks: { singleFork: true } },
          testTimeout: 60_000,
          hookTimeout: 60_000,
        },
      },
      {
        // The page outside the host in Chromium, against the demo world (`npm run test:browser`).
        extends: true,
        test: {
          name: "browser",
          include: ["tests/browser/**/*.test.ts"],
          environment: "node",
          pool: "forks",
          poolOptions: { forks: { singleFork: true } },
          testTimeout: 90_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The real program under Xvfb (run through `npm run test:e2e`).
        extends: true,
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          environment: "node",
          pool: "forks",
          poolOptions: { forks: { singleFork: true } },
          testTimeout: 90_000,
          hookTimeout: 90_000,
        },
      },
    ],
  },
});
