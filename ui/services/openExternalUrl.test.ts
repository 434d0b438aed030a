// @vitest-environment jsdom
import { setHostTransport } from "../host/bridge";
import { openExternalUrl } from "./openExternalUrl";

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
});
