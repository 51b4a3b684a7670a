import type { Reporter, TestModule } from "vitest/node";

/**
 * Ends a run with one plain line, e.g. "page: 8 passed, 0 failed, 1 skipped",
 * which tools that read test logs understand whatever the runner.
 */
export default class SummaryReporter implements Reporter {
  constructor(private readonly label: string) {}

  onTestRunEnd(testModules: ReadonlyArray<TestModule>): void {
    const counts = { passed: 0, failed: 0, skipped: 0 };
    for (const module of testModules) {
      // A file that failed to load has no tests but must still count as a failure.
      if (module.state() === "failed" && [...module.children.allTests()].length === 0) counts.failed++;
      for (const test of module.children.allTests()) {
        const state = test.result().state;
        if (state === "passed") counts.passed++;
        else if (state === "failed") counts.failed++;
        else counts.skipped++;
      }
    }
    const skipped = counts.skipped > 0 ? `, ${counts.skipped} skipped` : "";
    process.stdout.write(`\n${this.label}: ${counts.passed} passed, ${counts.failed} failed${skipped}\n`);
  }
}
