import { beforeEach, describe, expect, it, vi } from "vitest";
import type { EventPage, SyncEvent } from "@/lib/types";
import { useShellStore } from "@/shell/store";
import { changeEventFilters, reloadEvents, stepEventPage } from "./load";
import { initialActivityState, useActivityStore } from "./store";

// Every list_events call waits until the test answers it.
const calls: { args: Record<string, unknown>; resolve: (page: EventPage) => void; reject: (e: string) => void }[] = [];
vi.mock("@/lib/bridge", () => ({
  invoke: (_command: string, args: Record<string, unknown>) =>
    new Promise((resolve, reject) => calls.push({ args, resolve, reject })),
}));

const event = (id: string): SyncEvent => ({
  id,
  site_id: "s1",
  media_item_id: null,
  event_type: "uploaded",
  status: "success",
  message: id,
  created_at: "2026-01-01T00:00:00Z",
});

const answer = (ids: string[], page = 1, total = ids.length): EventPage => ({
  items: ids.map(event),
  page,
  per_page: 25,
  total,
  total_pages: Math.max(1, Math.ceil(total / 25)),
});

const shown = () => useActivityStore.getState().events.items.map((item) => item.id);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  calls.length = 0;
  useActivityStore.setState(initialActivityState);
  useShellStore.setState({ activeSiteId: "s1" });
});

describe("event reloads", () => {
  it("set aside an answer that arrives after a newer request was sent", async () => {
    changeEventFilters({ query: "c" });
    changeEventFilters({ query: "ca" });
    expect(calls.map((call) => call.args.query)).toEqual(["c", "ca"]);

    calls[1]!.resolve(answer(["cat"]));
    await settle();
    calls[0]!.resolve(answer(["cat", "car"]));
    await settle();
    expect(shown()).toEqual(["cat"]);
  });

  it("drop an answer for a site that is no longer active", async () => {
    const pending = reloadEvents("s1");
    useShellStore.setState({ activeSiteId: "s2" });
    calls[0]!.resolve(answer(["old"]));
    await pending;
    expect(shown()).toEqual([]);
  });

  it("start from page 1 on every filter change and keep the other filters", async () => {
    useActivityStore.setState({ events: { items: [], page: 2, total: 30, totalPages: 2 } });
    changeEventFilters({ source: "local" });
    changeEventFilters({ action: "added" });
    expect(calls.map((call) => call.args)).toEqual([
      { siteId: "s1", page: 1, perPage: 25, query: "", source: "local", action: "all" },
      { siteId: "s1", page: 1, perPage: 25, query: "", source: "local", action: "added" },
    ]);
  });

  it("page within the range, and a failed page load keeps the page that is shown", async () => {
    useActivityStore.setState({ events: { ...answerState(["a"], 1, 26) } });
    stepEventPage(-1);
    expect(calls).toHaveLength(0);

    stepEventPage(1);
    expect(calls[0]!.args.page).toBe(2);
    calls[0]!.reject("database is locked");
    await settle();
    expect(useActivityStore.getState().events).toMatchObject({ page: 1, total: 26 });
    expect(shown()).toEqual(["a"]);

    stepEventPage(1);
    calls[1]!.resolve(answer(["z"], 2, 26));
    await settle();
    expect(useActivityStore.getState().events).toMatchObject({ page: 2, totalPages: 2 });
    stepEventPage(1);
    expect(calls).toHaveLength(2);
  });
});

function answerState(ids: string[], page: number, total: number) {
  const { items, total_pages } = answer(ids, page, total);
  return { items, page, total, totalPages: total_pages };
}
