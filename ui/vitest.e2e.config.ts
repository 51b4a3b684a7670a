import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import SummaryReporter from "./scripts/summary-reporter";

// Browser tests drive Chromium against the built page; one file at a time
// keeps the two cores for the browser and the backend.
export default defineConfig({
  // The list test applies answers with the page's own modules.
  resolve: {
    alias: { "@": fileURLToPath(new URL(".", import.meta.url)) },
  },
  test: {
    reporters: ["default", new SummaryReporter("browser")],
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 10_000 } },
  },
});
