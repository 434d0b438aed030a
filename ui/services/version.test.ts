import { appVersion, isNewerVersion } from "./version";

describe("isNewerVersion", () => {
  it.each([
    ["6.1.10", "6.1.3", true],
    ["6.1.3", "6.1.10", false],
    ["6.1", "6.1.0", false],
    ["6.1.0", "6.1", false],
    ["6.1.3", "6.1.3", false],
    ["6.0.9", "6.1.3", false],
    ["6.2", "6.1.3", true],
    ["6.1.4", "6.1.3", true],
    ["7", "6.9.9", true],
    ["6.1.3.1", "6.1.3", true],
    ["v6.2.0-beta", "6.1.3", true],
    ["", "6.1.3", false],
    ["6.1.3", "", true],
  ])("%j against %j is %s", (candidate, current, newer) => {
    expect(isNewerVersion(candidate, current)).toBe(newer);
  });

  it("compares against this build's version", () => {
    expect(appVersion).toBe("6.1.3");
  });
});
