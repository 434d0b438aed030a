// Every way a secret query key can be spelled, checked against the log line the account client
// writes for the path (the request fails, its mirror refresh fails, the path is logged).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MemorySettings } from "../../tests/support/memorySettings";
import { setHostTransport } from "../host/bridge";
import { apiRequest } from "./apiRequest";
import { overrideBuildSettings } from "./buildSettings";
import { setEndpointSettingsStore } from "./endpointPersistence";
import { resetApiEndpoints } from "./endpoints";
import { setAccountLogSink } from "./log";
import { redactPath } from "./redact";

let logs: string[];

beforeEach(() => {
  logs = [];
  setAccountLogSink((_level, text) => logs.push(text));
  // No endpoint, no mirror: one attempt fails, the refresh fails, and the path is logged.
  overrideBuildSettings({
    apiBaseUrl: "http://api.orvyn.test",
    endpointMirrorUrls: "",
    fallbackEndpointMirrorUrls: "",
  });
  setEndpointSettingsStore(new MemorySettings());
  resetApiEndpoints();
  setHostTransport(() => Promise.reject(new Error("connect_failed: Connection refused")));
});

afterEach(() => {
  setHostTransport(null);
  setEndpointSettingsStore(null);
  setAccountLogSink(null);
  overrideBuildSettings(null);
});

async function loggedPath(path: string): Promise<string> {
  await apiRequest(path).catch(() => undefined);
  const prefix = "Passport API OSS refresh failed for ";
  const line = logs.find((text) => text.startsWith(prefix));
  if (line === undefined) throw new Error(`no refresh line among ${JSON.stringify(logs)}`);
  return line.slice(prefix.length);
}

describe("secret query values never reach the log", () => {
  it.each([
    // the program's own paths
    [
      "/api/v1/client/subscribe?token=abc%2Fdef&flag=sing-box",
      "/api/v1/client/subscribe?token=***&flag=sing-box",
    ],
    ["/api/v1/client/app/getVersion?token=secret", "/api/v1/client/app/getVersion?token=***"],
    // every key the check knows
    ["/x?auth_data=Bearer%20abc&password=hunter2", "/x?auth_data=***&password=***"],
    // capitals
    [
      "/x?flag=1&TOKEN=a&Token=b&PassWord=c&Auth_Data=d",
      "/x?flag=1&TOKEN=***&Token=***&PassWord=***&Auth_Data=***",
    ],
    // percent-encoded keys, also of capitals and of the underscore
    [
      "/x?%74oken=a&%54OKEN=b&to%6Ben=c&auth%5Fdata=d&pass%77ord=e",
      "/x?%74oken=***&%54OKEN=***&to%6Ben=***&auth%5Fdata=***&pass%77ord=***",
    ],
    // "+" and blanks around the key
    [
      "/x?token+=a&+token=b&%20token%20=c&+auth_data+=d",
      "/x?token+=***&+token=***&%20token%20=***&+auth_data+=***",
    ],
    // the fragment is read like the query
    ["/x?token=a#frag", "/x?token=***#frag"],
    ["/x?flag=1#token=a&b=2", "/x?flag=1#token=***&b=2"],
    ["/x#TOKEN=a", "/x#TOKEN=***"],
    ["/x#a?token=b&c", "/x#a?token=***&c"],
    ["#token=a", "#token=***"],
    ["?token=a#?password=b", "?token=***#?password=***"],
    // repeated, empty and odd pairs
    ["/x?token=a&token=b&&token=", "/x?token=***&token=***&&token=***"],
    ["/x?%E0%A4%A=1&token=b", "/x?%E0%A4%A=1&token=***"],
    ["/x?token==a=b", "/x?token=***"],
    // keys that only look alike stay, and so do keys without a value
    ["/x?tokens=a&mytoken=b&token_type=c&pass=d", "/x?tokens=a&mytoken=b&token_type=c&pass=d"],
    ["/x?token&auth_data&tokenx", "/x?token&auth_data&tokenx"],
    // "+" inside a key is a blank there: "to ken" is not "token"
    ["/x?to+ken=a&pass%20word=b", "/x?to+ken=a&pass%20word=b"],
    ["/api/v1/user/order/detail?trade_no=123", "/api/v1/user/order/detail?trade_no=123"],
    ["/api/v1/user/info", "/api/v1/user/info"],
    ["/x/token=a/y", "/x/token=a/y"],
  ])("%s is logged as %s", async (path, logged) => {
    expect(redactPath(path)).toBe(logged);
    expect(await loggedPath(path)).toBe(logged);
  });
});
