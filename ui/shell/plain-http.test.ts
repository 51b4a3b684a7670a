import { describe, expect, it } from "vitest";
import { sendsPasswordInClear } from "./plain-http";

describe("plain HTTP sites", () => {
  it("flags http:// addresses that leave this computer", () => {
    const cases: Array<[string, boolean]> = [
      ["http://intranet.example", true],
      ["HTTP://Media.Example.org/wp", true],
      ["http://10.0.0.5:8080", true],
      ["http://127.0.0.1:8080", false],
      ["http://127.10.20.30", false],
      ["http://localhost:8080", false],
      ["http://[::1]:9000/", false],
      ["http://127.0.0.1.example.com", true],
      ["https://intranet.example", false],
      ["  http://intranet.example  ", true],
      ["", false],
      ["intranet.example", false],
    ];
    for (const [url, expected] of cases) expect(`${url}: ${sendsPasswordInClear(url)}`).toBe(`${url}: ${expected}`);
  });
});
