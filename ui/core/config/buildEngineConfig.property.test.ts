// Any JSON object in: either a build error with one of the defined messages, or a configuration
// with nothing the engine would refuse on the builder's account and nothing listening beyond
// loopback. Never an exception of another kind.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { engineProblems } from "../testdata/engineChecks";
import { anyObject, storedLine, subscriptionLike } from "../testdata/subscriptionArbitraries";
import type { JsonObject } from "../json";
import { parseSelectedLine } from "../lines/boardLine";
import { LineNotFoundError } from "../lines/resolveLine";
import {
  buildEngineConfig,
  EngineConfigError,
  NO_LINE_SELECTED_MESSAGE,
  SHARE_URI_FORM_MESSAGE,
  TOO_DEEP_MESSAGE,
} from "./buildEngineConfig";
import { clashApiPort } from "./clashApi";
import type { Platform } from "./platform";

const SECRET = "property-secret-0123456789";
const platform = fc.constantFrom<Platform>("macos", "linux", "windows", "other");

function checkBuild(subscription: JsonObject, line: string, tunMode: boolean, on: Platform, global: boolean) {
  let text: string;
  try {
    text = buildEngineConfig({
      subscriptionBody: JSON.stringify(subscription),
      selectedLineJson: line,
      clashGlobal: global,
      tunMode,
      directList: { domains: ["api.example.test"], ips: ["127.0.0.9"] },
      clashApiSecret: SECRET,
      platform: on,
      settings: { publicResolverTlsName: "resolver.test" },
    });
  } catch (error) {
    expect(error).toBeInstanceOf(EngineConfigError);
    const name = parseSelectedLine(line)?.name ?? "";
    expect([
      NO_LINE_SELECTED_MESSAGE,
      SHARE_URI_FORM_MESSAGE,
      TOO_DEEP_MESSAGE,
      new LineNotFoundError(name).message,
    ]).toContain((error as Error).message);
    return;
  }
  const config = JSON.parse(text) as JsonObject;
  const problems = engineProblems(config, {
    controller: `127.0.0.1:${clashApiPort(tunMode, on)}`,
    secret: SECRET,
    tun: tunMode && on !== "other",
  });
  expect(problems).toEqual([]);
}

describe("the builder over any JSON object", () => {
  it("builds a subscription of any shape or refuses it with a defined message", () => {
    fc.assert(
      fc.property(
        subscriptionLike,
        storedLine,
        fc.boolean(),
        platform,
        fc.boolean(),
        (s, line, tun, on, global) => checkBuild(s, line, tun, on, global),
      ),
      { numRuns: 400 },
    );
  });

  it("does the same for objects that are nothing like a subscription", () => {
    fc.assert(
      fc.property(anyObject, storedLine, fc.boolean(), platform, (s, line, tun, on) =>
        checkBuild(s, line, tun, on, false),
      ),
      { numRuns: 200 },
    );
  });
});
