import { runCommand } from "@/shell/commands";
import { useShellStore } from "@/shell/store";
import { eventRequest, loadedEvents } from "./events";
import { useActivityStore } from "./store";

/** Reloads the event page quietly; an answer for a site no longer active is dropped. */
export async function reloadEvents(siteId: string, { resetPage = false }: { resetPage?: boolean } = {}): Promise<void> {
  if (!siteId) return;
  const activity = useActivityStore.getState();
  const page = resetPage ? 1 : activity.events.page;
  if (resetPage) activity.setEventPage(1);
  const answer = await runCommand("list_events", eventRequest(siteId, page, activity.eventFilters), "Loading activity", {
    quiet: true,
  });
  if (useShellStore.getState().activeSiteId === siteId) useActivityStore.getState().setEvents(loadedEvents(answer));
}
