// The engine configuration the builder makes in TUN mode for the full subscription fixture's
// first line: what the TUN tests and trials hand to the privileged start.
import { buildEngineConfig } from "../../ui/core/config/buildEngineConfig";
import type { Platform } from "../../ui/core/config/platform";
import { fixtureText } from "../../ui/core/testdata/load";

export function tunFixtureConfig(clashApiSecret: string, platform: Platform): string {
  return buildEngineConfig({
    subscriptionBody: fixtureText("full-subscription.json"),
    selectedLineJson: JSON.stringify({
      id: 1,
      name: "🇭🇰 香港 01",
      type: "shadowsocks",
      tags: [],
      isOnline: true,
      rate: 1,
    }),
    clashGlobal: false,
    tunMode: true,
    directList: { domains: [], ips: [] },
    clashApiSecret,
    platform,
  });
}
