// A whole page without React for the unit tests: the app's own wiring
// (shell/page.ts) over a backend in memory, with toasts, confirmations,
// pickers and the window's desktop services recorded, and the window's
// events fired by hand.
import type { DesktopNotification, DesktopStatus, NotificationAction, WindowState } from "@/lib/bridge";
import { createPage, type Page } from "@/shell/page";
import { FakeBackend } from "./backend";

/** The window as a test plays it. */
export interface TestWindow {
  state: WindowState;
  notifications: DesktopNotification[];
  withdrawn: string[];
  statuses: DesktopStatus[];
  quits: number;
  /** The window's state changes. */
  change(state: WindowState): void;
  /** The status icon's pause or resume. */
  pause(paused: boolean): void;
  /** A click on a notification. */
  activate(siteId: string, action: NotificationAction): void;
}

export interface TestPage extends Page {
  backend: FakeBackend;
  toasts: string[];
  questions: string[];
  /** What the next confirmation answers. */
  answers: { confirm: boolean; picker: string | string[] | null };
  desktopWindow: TestWindow;
}

function testWindow() {
  const listeners = {
    state: [] as Array<(state: WindowState) => void>,
    pause: [] as Array<(paused: boolean) => void>,
    activated: [] as Array<(activation: { siteId: string; action: NotificationAction }) => void>,
  };
  const played: TestWindow = {
    state: { visible: true, focused: true },
    notifications: [],
    withdrawn: [],
    statuses: [],
    quits: 0,
    change: (state) => {
      played.state = state;
      for (const listener of listeners.state) listener(state);
    },
    pause: (paused) => listeners.pause.forEach((listener) => listener(paused)),
    activate: (siteId, action) => listeners.activated.forEach((listener) => listener({ siteId, action })),
  };
  const subscribe = <T>(list: T[], listener: T) => {
    list.push(listener);
    return () => void list.splice(list.indexOf(listener), 1);
  };
  const services = {
    windowState: async () => played.state,
    onWindowState: (listener: (state: WindowState) => void) => subscribe(listeners.state, listener),
    notify: async (notification: DesktopNotification) => void played.notifications.push(notification),
    withdrawNotification: async (tag: string) => void played.withdrawn.push(tag),
    onNotificationActivated: (listener: (activation: { siteId: string; action: NotificationAction }) => void) =>
      subscribe(listeners.activated, listener),
    setStatus: async (status: DesktopStatus) => void played.statuses.push(status),
    onPause: (listener: (paused: boolean) => void) => subscribe(listeners.pause, listener),
    quit: async () => void (played.quits += 1),
  };
  return { played, services };
}

export function testPage(backend = new FakeBackend()): TestPage {
  const toasts: string[] = [];
  const questions: string[] = [];
  const answers = { confirm: true, picker: null as string | string[] | null };
  const desktopWindow = testWindow();
  const note = (kind: string) => (title: string, description?: string) =>
    toasts.push(description ? `${kind} ${title}: ${description}` : `${kind} ${title}`);
  const page = createPage({
    invoke: backend.invoke,
    desktop: {
      openDialog: async () => answers.picker,
      pickFolder: async () => (typeof answers.picker === "string" ? answers.picker : null),
      openPath: async () => undefined,
      revealPath: async () => undefined,
      openUrl: async () => undefined,
      localFileBase: async () => null,
      onDragDrop: () => () => undefined,
      ...desktopWindow.services,
    },
    toast: { success: note("success"), warning: note("warning"), error: note("error") },
    confirm: (question) => {
      questions.push(question);
      return answers.confirm;
    },
  });
  return Object.assign(page, { backend, toasts, questions, answers, desktopWindow: desktopWindow.played });
}

/** Lets every answer that is ready be applied. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
