import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, localFileUrl, openDialog } from "./bridge";
import { CommandFailure } from "./command-failure";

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

/** A window whose message handler settles every call with `answer`. */
function windowAnswering(answer: () => Promise<unknown>) {
  const postMessage = vi.fn(answer);
  vi.stubGlobal("window", { webkit: { messageHandlers: { orbisle: { postMessage } } } });
  return postMessage;
}

async function failureOf(call: Promise<unknown>): Promise<CommandFailure> {
  const error = await call.then(
    () => null,
    (reason: unknown) => reason,
  );
  expect(error).toBeInstanceOf(CommandFailure);
  return error as CommandFailure;
}

describe("the bridge's answers", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["a list", '{"ok":[{"id":"a"},{"id":"b"}]}', [{ id: "a" }, { id: "b" }]],
    ["null", '{"ok":null}', null],
    ["a text with escapes", '{"ok":"caf\\u00e9 \\"x\\""}', 'café "x"'],
  ])("resolve with the result of %s", async (_, text, result) => {
    const postMessage = windowAnswering(async () => text);
    await expect(invoke("list_media", { siteId: "s" })).resolves.toEqual(result);
    expect(postMessage).toHaveBeenCalledWith({ command: "list_media", args: { siteId: "s" } });
  });

  it.each([
    ["a plain failure", '{"error":"Query returned no rows"}', "Query returned no rows", null],
    [
      "a failure with a marker",
      '{"error":"The sync folder /x is missing. Reconnect the drive or choose the folder again.","errorKind":"missing_folder"}',
      "The sync folder /x is missing. Reconnect the drive or choose the folder again.",
      "missing_folder",
    ],
  ])("reject %s with its text and marker", async (_, text, message, kind) => {
    windowAnswering(async () => text);
    const failure = await failureOf(invoke("scan_local_folder", { siteId: "s" }));
    expect(failure.message).toBe(message);
    expect(failure.kind).toBe(kind);
  });

  it.each([
    ["a value that is no text", async () => [1, 2]],
    ["text that is no JSON", async () => "{ok: 1"],
    ["JSON that is no envelope", async () => "[1]"],
    ["an envelope without a result", async () => '{"id":1}'],
  ])("reject %s as unreadable", async (_, answer) => {
    windowAnswering(answer);
    const failure = await failureOf(invoke("list_sites", {}));
    expect(failure.message).toBe("The desktop window sent an answer that could not be read.");
    expect(failure.kind).toBeNull();
  });

  it("rejects a message the window could not take with the window's text", async () => {
    windowAnswering(async () => Promise.reject(new Error("Malformed message: not representable as JSON")));
    const failure = await failureOf(invoke("list_sites", {}));
    expect(failure.message).toBe("Malformed message: not representable as JSON");
  });

  it("reads desktop services' answers the same way", async () => {
    windowAnswering(async () => '{"ok":["/a.jpg","/b.jpg"]}');
    await expect(openDialog({ directory: false, multiple: true, title: "Add media files" })).resolves.toEqual([
      "/a.jpg",
      "/b.jpg",
    ]);
  });
});
