import { describe, expect, it } from "vitest";
import { accountHost, accountLetter, accountName, siteLetter } from "./account";
import { compactCount } from "./compact-count";

describe("compactCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1k"],
    [1500, "1.5k"],
    [9999, "10k"],
    [12_345, "12k"],
    [999_999, "1000k"],
    [2_000_000, "2m"],
    [2_450_000, "2.5m"],
    [3_000_000_000, "3b"],
  ])("shows %d as %s", (count, text) => {
    expect(compactCount(count)).toBe(text);
  });
});

describe("avatar letters", () => {
  it.each([
    [{ name: "  northwind studio", url: "https://northwind.test" }, "N"],
    [{ name: "", url: "https://example.test" }, "H"],
    [{ name: "   ", url: "  moon.test" }, "M"],
    [{ name: "", url: "" }, "W"],
    [{ name: "émile", url: "" }, "É"],
    [{ name: "😀 party", url: "" }, "😀"],
  ])("site %j shows %s", (site, letter) => {
    expect(siteLetter(site)).toBe(letter);
  });

  it("shows W without a site", () => {
    expect(siteLetter(null)).toBe("W");
    expect(accountLetter(undefined)).toBe("W");
  });

  it.each([
    [{ username: "editor", name: "Blog" }, "E"],
    [{ username: " ", name: "blog" }, "B"],
    [{ username: "", name: "" }, "W"],
  ])("account %j shows %s", (site, letter) => {
    expect(accountLetter(site)).toBe(letter);
  });
});

describe("account lines", () => {
  it.each([
    ["https://example.test", "example.test"],
    ["http://127.0.0.1:8080/wp", "127.0.0.1:8080/wp"],
    ["https://http://odd.test", "http://odd.test"],
  ])("host of %s is %s", (url, host) => {
    expect(accountHost({ url })).toBe(host);
  });

  it("reads as not connected without a site", () => {
    expect(accountHost(null)).toBe("Connect a WordPress site");
    expect(accountName(null)).toBe("Not connected");
    expect(accountName({ username: "admin" })).toBe("admin");
  });
});
