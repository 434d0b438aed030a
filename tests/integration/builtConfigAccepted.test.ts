// Configurations the builder makes from realistic subscriptions must pass the
// engine's own check (the substitute refuses what the current engine refuses).
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { buildEngineConfig } from "../../ui/core/config/buildEngineConfig";
import { generateClashApiSecret } from "../../ui/core/config/clashApi";
import { fixtureText } from "../../ui/core/testdata/load";
import { buildDir } from "../support/harness";

const engine = path.join(buildDir, "sing-box");
const workDir = mkdtempSync(path.join(tmpdir(), "orvyn-check-"));
// The configuration names the rule sets by relative paths: check from a folder that has them.
for (const file of readdirSync(path.join(buildDir, "resources", "rules"))) {
  copyFileSync(path.join(buildDir, "resources", "rules", file), path.join(workDir, file));
}
afterAll(() => rmSync(workDir, { recursive: true, force: true }));

const line = (name: string, type: string) =>
  JSON.stringify({ id: 1, name, type, tags: [], isOnline: true, rate: 1 });

const cases: [string, string, string][] = [
  ["full-subscription.json", "🇭🇰 香港 01", "shadowsocks"],
  ["urltest-auto.json", "HK-1", "vless"],
  ["legacy-dns.json", "", ""],
  ["china-rules.json", "", ""],
];

describe("built configurations pass the engine's check", () => {
  for (const [fixture, name, type] of cases) {
    for (const mode of [
      { clashGlobal: false, tunMode: false },
      { clashGlobal: true, tunMode: true },
    ]) {
      it(`${fixture} ${JSON.stringify(mode)}`, () => {
        const body = fixtureText(fixture);
        const config = JSON.parse(body) as { outbounds?: { tag?: string; type?: string }[] };
        // Without a named line, take the first proxy outbound of the fixture.
        const first = config.outbounds?.find(
          (o) => !["selector", "urltest", "direct", "block", "dns"].includes(o.type ?? ""),
        );
        const selected = name !== "" ? line(name, type) : line(first?.tag ?? "", first?.type ?? "");
        const text = buildEngineConfig({
          subscriptionBody: body,
          selectedLineJson: selected,
          ...mode,
          directList: { domains: ["api.example.test"], ips: ["127.0.0.9"] },
          clashApiSecret: generateClashApiSecret(),
          platform: "linux",
        });
        const file = path.join(workDir, "config.json");
        writeFileSync(file, text);
        const run = spawnSync(engine, ["check", "-c", file], { cwd: workDir, encoding: "utf8" });
        // Warnings (a remote rule set the engine would download, say) are fine; refusals are not.
        expect(run.stderr.split("\n").filter((l) => /FATAL|ERROR/.test(l))).toEqual([]);
        expect(run.status).toBe(0);
      });
    }
  }
});
