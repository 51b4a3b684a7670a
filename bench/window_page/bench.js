// Times list_media through the window's bridge: from the call until the
// page holds the list as objects. Reports to the loopback server named by
// the first site's URL, as image loads (what the page's policy allows).

const handler = window.webkit.messageHandlers.orbisle;
const WARM_UP = 2;
const RUNS = 10;
let server = "";

// The bridge answers with the JSON text of an envelope; a window that
// answers with the value itself is measured the same way.
async function call(command, args) {
  const answer = await handler.postMessage({ command, args });
  if (typeof answer !== "string") return answer;
  const envelope = JSON.parse(answer);
  if ("error" in envelope) throw new Error(envelope.error);
  return envelope.ok;
}

function report(name, value) {
  const li = document.createElement("li");
  li.textContent = `${name}: ${value}`;
  document.getElementById("results").append(li);
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = image.onerror = () => resolve();
    image.src = `${server}/report?${encodeURIComponent(name)}=${encodeURIComponent(value)}`;
  });
}

async function bench() {
  const sites = await call("list_sites", {});
  server = sites[0].url;
  const siteId = sites[0].id;
  let items = 0;
  for (let i = 0; i < WARM_UP; i++) items = (await call("list_media", { siteId })).length;
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    const list = await call("list_media", { siteId });
    times.push(performance.now() - start);
    items = list.length;
  }
  await report("items", String(items));
  await report("round-trips", times.map((ms) => ms.toFixed(1)).join(","));
  await report("done", "1");
}

bench().catch((error) => report("failed", String(error?.message ?? error)));
