import type { Site } from "@/lib/types";
import type { View } from "@/site/session";

export type { View };

export function viewTitle(view: View, site: Site | null): string {
  switch (view) {
    case "app-settings":
      return "App Settings";
    case "site-settings":
      return site ? `${site.name} settings` : "Site Settings";
    case "activity":
      return "Recent Changes";
    case "trash":
      return "Trash";
    case "library":
      return site ? site.name : "No site selected";
  }
}

/** The media views show the details panel as a third column. */
export function hasDetailsPanel(view: View, site: Site | null): boolean {
  return site !== null && (view === "library" || view === "trash");
}
