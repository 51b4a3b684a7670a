// Probes what the window lets this page do and reports each finding to the
// loopback server named by the first connected site's URL, as image loads
// (the one kind of request to the web that the page's policy allows).

const handler = window.webkit.messageHandlers.orbisle;
let server = "";

function show(name, value) {
  const li = document.createElement("li");
  li.textContent = `${name}: ${value}`;
  document.getElementById("results").append(li);
}

function report(name, value) {
  show(name, value);
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = image.onerror = () => resolve();
    image.src = `${server}/report?${encodeURIComponent(name)}=${encodeURIComponent(value)}`;
  });
}

function loads(url) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("refused");
    image.src = url;
  });
}

function fileUrl(path) {
  return `orbisle-file://localhost${path.split("/").map(encodeURIComponent).join("/")}`;
}

// Every answer is one string, the JSON text of {"ok": ...} or
// {"error": ..., "errorKind"?: ...}; anything else is reported as it came.
async function answer(message) {
  let text;
  try {
    text = await handler.postMessage(message);
  } catch (error) {
    return `thrown ${typeof error === "string" ? error : error?.message}`;
  }
  if (typeof text !== "string") return `not text ${JSON.stringify(text)}`;
  const envelope = JSON.parse(text);
  if ("error" in envelope) return `rejected ${envelope.error}${envelope.errorKind ? ` [${envelope.errorKind}]` : ""}`;
  return `resolved ${JSON.stringify(envelope.ok)}`;
}

function runsScriptFrom(url) {
  return new Promise((resolve) => {
    const script = document.createElement("script");
    script.onload = () => resolve("ran");
    script.onerror = () => resolve("refused");
    script.src = url;
    document.head.append(script);
  });
}

// File drags from other programs arrive as events; each kind is reported
// once, with the paths of the drop.
const dragSeen = new Set();
window.addEventListener("orbisle:drag-drop", (event) => {
  const { type, paths } = event.detail;
  if (!server || dragSeen.has(type)) return;
  dragSeen.add(type);
  report(`drag-${type}`, JSON.stringify(paths));
  if (type === "drop") setTimeout(() => report("after-drop", "still-here"), 1000);
});

async function probe() {
  const sites = JSON.parse(await handler.postMessage({ command: "list_sites", args: {} })).ok;
  const present = sites.find((site) => site.local_root.endsWith("/sync"));
  const library = sites.find((site) => site.local_root.endsWith("/library"));
  const unplugged = sites.find((site) => site.local_root.endsWith("/unplugged"));
  server = present.url;
  const root = present.local_root;
  await report("sites", String(sites.length));
  const list = JSON.parse(await handler.postMessage({ command: "list_media", args: { siteId: present.id } })).ok;
  await report("list", JSON.stringify(list));
  // Whole lists of a large library, over a megabyte each, arrive whole.
  const whole = [];
  for (let i = 0; i < 2; i++)
    whole.push(await handler.postMessage({ command: "list_media", args: { siteId: library.id } }));
  const items = JSON.parse(whole[0]).ok;
  const names = new Set(items.map((item) => item.filename));
  await report("large-list", `${items.length} ${names.size} ${names.has("photo-01199.jpg")} ${whole[0] === whole[1]}`);
  await report("missing-folder", await answer({ command: "scan_local_folder", args: { siteId: unplugged.id } }));
  await report("inline-script", window.inlineScriptRan ? "ran" : "refused");
  await report("web-image", await loads(`${server}/pixel.png`));
  await report("data-image", await loads("data:image/gif;base64,R0lGODlhAQABAAAAACw="));
  await report("local-inside", await loads(fileUrl(`${root}/in root.png`)));
  await report("local-escaped-name", await loads(fileUrl(`${root}/100% #1?.png`)));
  await report("local-outside", await loads(fileUrl(`${root}/../outside.png`)));
  await report("local-link-out", await loads(fileUrl(`${root}/link out.png`)));
  await report("web-script", await runsScriptFrom(`${server}/script.js`));
  await report("web-fetch", await fetch(`${server}/fetch`).then(() => "done", () => "refused"));
  await report("unknown-command", await answer({ command: "no_such_command", args: {} }));
  await report("malformed", await answer("just text"));
  await report("bad-args", await answer({ command: "list_media", args: [] }));
  await report("desktop-bad-args", await answer({ command: "desktop.open_dialog", args: { title: 5 } }));
  await report("desktop-url", await answer({ command: "desktop.open_url", args: { url: "file:///etc/passwd" } }));
  // Leaving the page must not work; the report after it proves the page stayed.
  window.location.href = `${server}/navigated`;
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await report("still-here", "yes");
  await report("open-path", await answer({ command: "desktop.open_path", args: { path: root } }));
  // The page may name only paths the window handed to it, or files of a
  // sync folder where a site's own file is meant.
  await report(
    "import-unhanded",
    await answer({ command: "import_files", args: { siteId: present.id, paths: [`${root}/../outside.png`] } }),
  );
  const replace = (path) =>
    answer({ command: "replace_remote", args: { siteId: present.id, mediaItemId: "none", replacementPath: path } });
  await report("replace-unhanded", await replace(`${root}/../outside.png`));
  await report("replace-in-folder", await replace(`${root}/in root.png`));
  await report("open-unhanded", await answer({ command: "desktop.open_path", args: { path: `${root}/../outside.png` } }));
  await report("reveal-link-out", await answer({ command: "desktop.reveal_path", args: { path: `${root}/link out.png` } }));
  // An image opens with its application; anything else is shown in the
  // file manager (which ends after one call), then, with none, in its folder.
  await report("open-image", await answer({ command: "desktop.open_path", args: { path: `${root}/in root.png` } }));
  await report("open-program", await answer({ command: "desktop.open_path", args: { path: `${root}/run me.jar` } }));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await report("reveal", await answer({ command: "desktop.reveal_path", args: { path: `${root}/sub/in sub.png` } }));
  await report("sandbox", await answer({ command: "desktop.sandbox_status", args: {} }));
  await report("open-url", await answer({ command: "desktop.open_url", args: { url: `${server}/in-browser` } }));
  // The pickers; the test script answers them like a user would.
  const pick = (directory, multiple, title) =>
    answer({ command: "desktop.open_dialog", args: { directory, multiple, title } });
  await report("picked", await pick(false, false, "Choose replacement file"));
  await report("picked-many", await pick(false, true, "Add media files"));
  await report("cancelled", await pick(true, false, "Choose sync folder"));
  // What the picker handed over may be imported.
  const imported = await answer({ command: "import_files", args: { siteId: present.id, paths: [`${root}/in root.png`] } });
  await report("import-picked", imported.startsWith("resolved [") ? "resolved" : imported);
  // Confirmations are native dialogs; the test answers no, then yes.
  await report("confirm", `${window.confirm("Delete invoice\u202Egpj.jar?\nIt cannot be undone.")} ${window.confirm("Again?")}`);
  await report("done", "1");
}

probe().catch((error) => show("probe failed", String(error)));
