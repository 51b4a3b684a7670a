import { describe, expect, it } from "vitest";
import { localFileUrl } from "./bridge";

describe("localFileUrl", () => {
  it.each([
    ["/home/a b/x.jpg", "orbisle-file://localhost/home/a%20b/x.jpg"],
    ["/srv/media/100%/#1?.png", "orbisle-file://localhost/srv/media/100%25/%231%3F.png"],
    ["/home/zoë/café.webp", "orbisle-file://localhost/home/zo%C3%AB/caf%C3%A9.webp"],
    ["relative/x.jpg", ""],
  ])("encodes each segment of %s", (path, url) => {
    expect(localFileUrl("orbisle-file://localhost", path)).toBe(url);
  });
});
