// A whole page without React for the unit tests: the app's own wiring
// (shell/page.ts) over a backend in memory, with toasts, confirmations and
// pickers recorded.
import { createPage, type Page } from "@/shell/page";
import { FakeBackend } from "./backend";

export interface TestPage extends Page {
  backend: FakeBackend;
  toasts: string[];
  questions: string[];
  /** What the next confirmation answers. */
  answers: { confirm: boolean; picker: string | string[] | null };
}

export function testPage(backend = new FakeBackend()): TestPage {
  const toasts: string[] = [];
  const questions: string[] = [];
  const answers = { confirm: true, picker: null as string | string[] | null };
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
    },
    toast: { success: note("success"), warning: note("warning"), error: note("error") },
    confirm: (question) => {
      questions.push(question);
      return answers.confirm;
    },
  });
  return Object.assign(page, { backend, toasts, questions, answers });
}

/** Lets every answer that is ready be applied. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
