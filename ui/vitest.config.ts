import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import SummaryReporter from "./scripts/summary-reporter";

export default defineConfig({
  resolve: {
    alias: { "@": fileURLToPath(new URL(".", import.meta.url)) },
  },
  test: {
    reporters: ["default", new SummaryReporter("page")],
    include: ["{lib,site,shell,media,sync,activity,settings,theme}/**/*.test.ts"],
    environment: "node",
  },
});
