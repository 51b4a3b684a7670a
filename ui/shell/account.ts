import type { Site } from "@/lib/types";

/** Upper-case first character of the first non-blank candidate, else of "WP". */
function letterOf(...candidates: Array<string | null | undefined>): string {
  const source = candidates.map((text) => (text ?? "").trim()).find((text) => text !== "") ?? "WP";
  const first = Array.from(source)[0];
  return first ? first.toUpperCase() : "W";
}

export function siteLetter(site: Pick<Site, "name" | "url"> | null | undefined): string {
  return letterOf(site?.name, site?.url);
}

export function accountLetter(site: Pick<Site, "name" | "username"> | null | undefined): string {
  return letterOf(site?.username, site?.name);
}

export function accountName(site: Pick<Site, "username"> | null | undefined): string {
  return site ? site.username : "Not connected";
}

/** The site address without its web scheme, as shown under the account name. */
export function accountHost(site: Pick<Site, "url"> | null | undefined): string {
  if (!site) return "Connect a WordPress site";
  return site.url.replace(/^https?:\/\//i, "");
}
