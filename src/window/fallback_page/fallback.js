// A minimal page for builds without the real interface: lists the connected
// sites through the command bridge and imports dropped files into the first.

const DRAG_DROP_EVENT = "orbisle:drag-drop";

// Every answer of the window is one string, the JSON text of {"ok": <result>}
// or {"error": "<text>", ...}: resolves with the result, rejects with the text.
async function call(command, args = {}) {
  const handler = window.webkit?.messageHandlers?.orbisle;
  if (!handler) throw new Error("The desktop window is not available.");
  const answer = await handler.postMessage({ command, args });
  let envelope = null;
  try {
    envelope = typeof answer === "string" ? JSON.parse(answer) : null;
  } catch {
    envelope = null;
  }
  if (envelope === null || typeof envelope !== "object") throw new Error("The window sent an answer that could not be read.");
  if ("error" in envelope) throw new Error(String(envelope.error));
  return envelope.ok;
}

function messageOf(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

function item(text, detail) {
  const li = document.createElement("li");
  li.textContent = text;
  if (detail) {
    const span = document.createElement("span");
    span.className = "detail";
    span.textContent = detail;
    li.append(span);
  }
  return li;
}

let sites = [];

async function loadSites() {
  const status = document.getElementById("status");
  const list = document.getElementById("sites");
  try {
    sites = await call("list_sites");
    status.textContent = sites.length === 0 ? "No connected sites" : `${sites.length} connected`;
    list.replaceChildren(...sites.map((site) => item(site.name || site.url, `${site.url} · ${site.local_root}`)));
  } catch (error) {
    status.textContent = messageOf(error);
    status.className = "error";
  }
}

async function importDropped(paths) {
  const unique = [...new Set(paths.filter((path) => path))];
  document.getElementById("drop").hidden = false;
  document.getElementById("dropped").replaceChildren(...unique.map((path) => item(path)));
  const result = document.getElementById("import");
  result.className = "";
  if (unique.length === 0) {
    result.textContent = "Nothing to import.";
    return;
  }
  if (sites.length === 0) {
    result.textContent = "Connect a WordPress site first";
    return;
  }
  const site = sites[0];
  result.textContent = `Adding ${unique.length} file(s) to ${site.name || site.url}`;
  try {
    const items = await call("import_files", { siteId: site.id, paths: unique });
    result.textContent = `${items.length} file(s) added to ${site.local_root}`;
  } catch (error) {
    result.textContent = messageOf(error);
    result.className = "error";
  }
}

window.addEventListener(DRAG_DROP_EVENT, (event) => {
  const { type, paths } = event.detail ?? {};
  document.getElementById("overlay").hidden = !(type === "enter" || type === "over");
  if (type === "drop") importDropped(Array.isArray(paths) ? paths : []);
});

loadSites();
