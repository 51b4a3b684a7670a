#!/usr/bin/env node
// Development stand-in for the fake plugin server: status and an empty media
// list behind Basic authentication. Prints {"port": N} once listening.
import { createServer } from "node:http";

const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
const expected = `Basic ${Buffer.from(`${option("--user")}:${option("--password")}`).toString("base64")}`;

const server = createServer((request, response) => {
  const url = new URL(request.url ?? "/", "http://localhost");
  const send = (code, body) => {
    response.writeHead(code, { "content-type": "application/json" });
    response.end(JSON.stringify(body));
  };
  if (url.pathname === "/wp-json/orbisle/v1/status") {
    return send(200, {
      site_name: "Stand-in Studio",
      site_url: `http://127.0.0.1:${server.address().port}`,
      site_icon_url: null,
      plugin_version: "0.0.0",
      wordpress_version: "0.0",
      max_upload_size: 1048576,
      supports_replace: true,
      supports_delete: true,
    });
  }
  if (request.headers.authorization !== expected) {
    return send(401, { code: "rest_forbidden", message: "Sorry, you are not allowed to do that." });
  }
  if (url.pathname === "/wp-json/orbisle/v1/media") {
    return send(200, { items: [], pagination: { page: 1, per_page: 1, total: 0, total_pages: 1 } });
  }
  send(404, { code: "rest_no_route" });
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
});
process.stdin.resume();
process.stdin.on("end", () => server.close(() => process.exit(0)));
process.on("SIGTERM", () => server.close(() => process.exit(0)));
