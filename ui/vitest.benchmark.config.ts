import { defineConfig } from "vitest/config";

// The page's browser benchmarks: scripts that print figures, run by hand
// (npm run benchmark), never by the test suite.
export default defineConfig({
  test: {
    include: ["e2e/**/*.benchmark.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 300_000,
    expect: { poll: { timeout: 120_000 } },
  },
});
