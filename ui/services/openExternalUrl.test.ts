// @vitest-environment jsdom
import { setHostTransport } from "../host/bridge";
import {
  openableExternalUrl,
  openExternalUrl,
  tryOpenExternalUrl,
  type ExternalUrlSource,
} from "./openExternalUrl";

describe("openExternalUrl", () => {
  afterEach(() => {
    setHostTransport(null);
    vi.restoreAllMocks();
  });

  it("hands the trimmed address to the host's opener inside the host", async () => {
    const calls: unknown[] = [];
    setHostTransport((command, args) => {
      calls.push([command, args]);
      return Promise.resolve(null);
    });
    const open = vi.spyOn(window, "open");
    await openExternalUrl("  https://example.org/download  ");
    expect(calls).toEqual([["plugin:opener|open_url", { url: "https://example.org/download" }]]);
    expect(open).not.toHaveBeenCalled();
  });

  it("reports nothing when the opener fails", async () => {
    setHostTransport(() => Promise.reject(new Error("Failed to open url")));
    await expect(openExternalUrl("https://example.org")).resolves.toBeUndefined();
  });

  it("opens a new tab without opener or referrer in a browser", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternalUrl(" https://example.org/a ");
    expect(open).toHaveBeenCalledWith("https://example.org/a", "_blank", "noopener,noreferrer");
  });

  it("does nothing for an empty address", async () => {
    const calls: unknown[] = [];
    setHostTransport((command) => {
      calls.push(command);
      return Promise.resolve(null);
    });
    const open = vi.spyOn(window, "open");
    await openExternalUrl("   ");
    setHostTransport(null);
    await openExternalUrl("");
    expect(calls).toEqual([]);
    expect(open).not.toHaveBeenCalled();
  });

  it("opens nothing from the service but web addresses, and nothing unsafe from the app", async () => {
    const calls: unknown[] = [];
    setHostTransport((_command, args) => {
      calls.push(args);
      return Promise.resolve(null);
    });
    await openExternalUrl("file:///etc/passwd");
    await openExternalUrl("mailto:someone@example.org");
    await openExternalUrl("mailto:help@orvyn.example?attach=/home/user/.ssh/id_rsa", "app");
    await openExternalUrl("https://pay.example.org/checkout?id=7", "service");
    await openExternalUrl("mailto:help@orvyn.example", "app");
    expect(calls).toEqual([
      { url: "https://pay.example.org/checkout?id=7" },
      { url: "mailto:help@orvyn.example" },
    ]);
  });

  it("opens nothing refused in a plain browser either", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternalUrl("javascript:alert(1)");
    await openExternalUrl("tel:+8610123456");
    expect(open).not.toHaveBeenCalled();
    await openExternalUrl("tel:+8610123456", "app");
    expect(open).toHaveBeenCalledWith("tel:+8610123456", "_blank", "noopener,noreferrer");
  });
});

describe("tryOpenExternalUrl", () => {
  afterEach(() => setHostTransport(null));

  it.each([
    ["an address the opener took", "https://pay.example.org/a", () => Promise.resolve(null), true],
    [
      "an opener that failed",
      "https://pay.example.org/a",
      () => Promise.reject(new Error("no browser")),
      false,
    ],
    ["a refused address", "https://pay.example.org/a b", () => Promise.resolve(null), false],
  ])("tells whether a page opened: %s", async (_what, address, opener, opened) => {
    setHostTransport(opener);
    await expect(tryOpenExternalUrl(address)).resolves.toBe(opened);
  });
});

describe("openableExternalUrl", () => {
  it.each<[string, string | null, string | null]>([
    // address, from the service, from the app
    [
      "https://example.org/download/ORVYN-6.2.dmg",
      "https://example.org/download/ORVYN-6.2.dmg",
      "https://example.org/download/ORVYN-6.2.dmg",
    ],
    ["  HTTP://Example.ORG  ", "http://example.org/", "http://example.org/"],
    [
      "http://127.0.0.1:8080/pay?order=1",
      "http://127.0.0.1:8080/pay?order=1",
      "http://127.0.0.1:8080/pay?order=1",
    ],
    ["mailto:help@orvyn.example", null, "mailto:help@orvyn.example"],
    ["mailto:help@orvyn.example?subject=hi", null, null],
    ["mailto:help@orvyn.example?attach=%2Fetc%2Fpasswd", null, null],
    ["mailto:?to=help@orvyn.example", null, null],
    ["mailto:", null, null],
    ["tel:+8610123456", null, "tel:+8610123456"],
    ["tel:", null, null],
    ["file:///Users/me/.ssh/id_rsa", null, null],
    ["javascript:alert(1)", null, null],
    ["data:text/html,<script>alert(1)</script>", null, null],
    ["smb://attacker.example/share", null, null],
    ["x-apple.systempreferences:com.apple.preference", null, null],
    ["orvyn://connect", null, null],
    ["https://exa mple.org/", null, null],
    ["https://example.org/\u0000x", null, null],
    ["https://example.org/\nSet-Cookie", null, null],
    ["/relative/path", null, null],
    ["example.org", null, null],
    ["https://", null, null],
    ["", null, null],
  ])("%j", (address, fromService, fromApp) => {
    const cases: [ExternalUrlSource, string | null][] = [
      ["service", fromService],
      ["app", fromApp],
    ];
    for (const [source, expected] of cases) {
      expect(openableExternalUrl(address, source), source).toBe(expected);
    }
  });
});
