// What browser tests do again and again: connect a site through the page,
// read the view title and footer, find toasts, remove the active site.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import type { FakePlugin } from "./fake-plugin";
import type { Session } from "./session";

export const viewTitle = (page: Page) => page.getByTestId("view-title");
export const footer = (page: Page) => page.getByTestId("footer-count");
export const toast = (page: Page, title: string) => page.locator("[data-sonner-toast]").filter({ hasText: title });

const pattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** A media card by its path in the library; its accessible name goes on with its size and status. */
export const card = (page: Page, path: string) => page.getByRole("button", { name: new RegExp(`^${pattern(path)}, `) });

/** The path in the library a card's accessible name starts with. */
export const pathOf = (name: string | null) => (name ?? "").split(", ")[0] ?? "";

/** The paths of the cards in grid order; with `pressed`, of the selected ones only. */
export function cardPaths(page: Page, { pressed = false } = {}): Promise<string[]> {
  return page
    .locator(pressed ? ".media-card[aria-pressed=true]" : ".media-card")
    .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("aria-label") ?? ""))
    .then((names) => names.map(pathOf));
}

export async function activeSiteName(page: Page): Promise<string> {
  return page.getByTestId("active-site-name").innerText();
}

export async function fillConnectForm(page: Page, plugin: FakePlugin): Promise<void> {
  await page.getByLabel("WordPress URL").fill(plugin.url);
  await page.getByLabel("Username").fill(plugin.user);
  await page.getByLabel("Application Password").fill(plugin.password);
}

/** Connects through the account menu, choosing `folder` in the picker; returns once the dialog closed. */
export async function connectSite(session: Session, plugin: FakePlugin, folder: string): Promise<void> {
  const { page, desktop } = session;
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: "Connect Site" }).click();
  const dialog = page.getByRole("dialog", { name: "Connect WordPress Site" });
  await expect.poll(() => dialog.isVisible()).toBe(true);
  await fillConnectForm(page, plugin);
  desktop.answerNextPicker(folder);
  await dialog.getByRole("button", { name: "Choose folder" }).click();
  await expect.poll(() => page.getByLabel("Local Folder").inputValue()).toBe(folder);
  await dialog.getByRole("button", { name: "Connect Site" }).click();
  await expect.poll(() => dialog.isVisible()).toBe(false);
}

/** Removes the active site from the account menu, accepting the confirmation it must ask. */
export async function removeActiveSite(page: Page, expectedQuestion: string): Promise<void> {
  const questions: string[] = [];
  page.once("dialog", (dialog) => {
    questions.push(dialog.message());
    void dialog.accept();
  });
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: "Remove Site" }).click();
  await expect.poll(() => questions).toEqual([expectedQuestion]);
}

/** Waits until the page is idle: no busy label on the sync activity button. */
export async function waitIdle(page: Page): Promise<void> {
  await expect.poll(() => page.locator("header button").last().innerText()).not.toMatch(/Working|Refreshing|Loading/);
}
