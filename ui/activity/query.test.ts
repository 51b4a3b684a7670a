import { beforeEach, describe, expect, it } from "vitest";
import { createRunCommand } from "@/lib/run-command";
import type { EventPage, SyncEvent } from "@/lib/types";
import { emptyEvents } from "@/site/events";
import { createSession, type Session } from "@/site/session";
import { newSiteState } from "@/site/site-state";
import { FakeBackend, settings, type Held } from "@/testing/backend";
import { changeEventFilters, stepEventPage } from "./query";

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

let backend: FakeBackend;
let session: Session;
let held: Held[] = [];

const activate = (siteId: string, events = emptyEvents) =>
  session.swap(newSiteState(siteId, { items: [], settings: settings(siteId), events }));
const shown = () => session.store.getState().site?.events.items.map((item) => item.id);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  backend = new FakeBackend();
  // Every list_events call waits until the test answers it.
  backend.holdEvery("list_events");
  held = backend.held;
  const runCommand = createRunCommand({ invoke: backend.invoke, showFailure: () => undefined });
  session = createSession(runCommand, { listChanged: () => undefined, settingsApplied: () => undefined });
  activate("s1");
});

describe("event reloads", () => {
  it("set aside an answer that arrives after a newer request was sent", async () => {
    changeEventFilters(session, { query: "c" });
    changeEventFilters(session, { query: "ca" });
    await settle();
    expect(held.map((call) => call.call.args.query)).toEqual(["c", "ca"]);

    held[1]!.answer(answer(["cat"]));
    await settle();
    held[0]!.answer(answer(["cat", "car"]));
    await settle();
    expect(shown()).toEqual(["cat"]);
  });

  it("drop an answer for a site that is no longer active, and let no request of the old site make the new one's stale", async () => {
    const old = session.reloadEvents("s1");
    await settle();
    activate("s2");
    const fresh = session.reloadEvents("s2");
    // A late step of the old site's pulse asks for its events again.
    const late = session.reloadEvents("s1");
    await settle();
    held[0]!.answer(answer(["old"]));
    await old;
    expect(shown()).toEqual([]);
    held[1]!.answer(answer(["new"]));
    await fresh;
    expect(shown()).toEqual(["new"]);
    for (const call of held.slice(2)) call.answer(answer(["late"]));
    await late;
    expect(shown()).toEqual(["new"]);
  });

  it("start from page 1 on every filter change and keep the other filters", async () => {
    activate("s1", { items: [], page: 2, total: 30, totalPages: 2 });
    changeEventFilters(session, { source: "local" });
    changeEventFilters(session, { action: "added" });
    await settle();
    expect(held.map((call) => call.call.args)).toEqual([
      { siteId: "s1", page: 1, perPage: 25, query: "", source: "local", action: "all" },
      { siteId: "s1", page: 1, perPage: 25, query: "", source: "local", action: "added" },
    ]);
  });

  it("page within the range, and a failed page load keeps the page that is shown", async () => {
    const { items, total_pages } = answer(["a"], 1, 26);
    activate("s1", { items, page: 1, total: 26, totalPages: total_pages });
    stepEventPage(session, -1);
    await settle();
    expect(held).toHaveLength(0);

    stepEventPage(session, 1);
    await settle();
    expect(held[0]!.call.args.page).toBe(2);
    held[0]!.fail("database is locked");
    await settle();
    expect(session.store.getState().site?.events).toMatchObject({ page: 1, total: 26 });
    expect(shown()).toEqual(["a"]);

    stepEventPage(session, 1);
    await settle();
    held[1]!.answer(answer(["z"], 2, 26));
    await settle();
    expect(session.store.getState().site?.events).toMatchObject({ page: 2, totalPages: 2 });
    stepEventPage(session, 1);
    await settle();
    expect(held).toHaveLength(2);
  });

  it("show the page number, range and events of one answer while the next page loads; a reload meanwhile asks for that page", async () => {
    const { items, total_pages } = answer(["a"], 1, 26);
    activate("s1", { items, page: 1, total: 26, totalPages: total_pages });
    stepEventPage(session, 1);
    await settle();
    expect(session.store.getState().site?.events).toMatchObject({ page: 1, items: [{ id: "a" }] });
    // A pulse's reload keeps to the page the user went to.
    const pulse = session.reloadEvents("s1");
    await settle();
    expect(held.map((call) => call.call.args.page)).toEqual([2, 2]);
    held[1]!.answer(answer(["z"], 2, 26));
    await pulse;
    expect(session.store.getState().site?.events).toMatchObject({ page: 2, items: [{ id: "z" }] });
  });
});
