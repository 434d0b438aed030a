import type { JsonObject } from "../json";
import { clashApiPort, generateClashApiSecret, isValidClashApiSecret } from "./clashApi";
import { applyInbounds } from "./inbounds";
import type { Platform } from "./platform";

const SECRET = "s3cret-s3cret-s3cret";

function stage3(config: JsonObject, tunMode: boolean, platform: Platform) {
  const out = applyInbounds(JSON.stringify(config), tunMode, { clashApiSecret: SECRET, platform });
  return JSON.parse(out) as { inbounds: JsonObject[]; experimental: { clash_api: JsonObject } };
}

const SOCKS = { type: "socks", tag: "socks-in", listen: "127.0.0.1", listen_port: 33210 };
const HTTP = { type: "http", tag: "http-in", listen: "127.0.0.1", listen_port: 33211 };
const MIXED = { type: "mixed", tag: "mixed-in", listen: "127.0.0.1", listen_port: 15490 };
const TUN_ADDRESSES = { address: ["172.19.0.1/30"], route_address: ["0.0.0.0/1", "128.0.0.0/1"] };

const subscriptionInbounds: JsonObject = {
  inbounds: [
    { type: "redirect", tag: "redir-in", listen: "::", listen_port: 7892 },
    {
      type: "tun",
      tag: "tun-in",
      inet4_address: "172.19.0.1/30",
      inet6_address: "fdfe::1/126",
      gso: true,
      interface_name: "utun9",
      mtu: 9000,
      stack: "gvisor",
    },
    { type: "mixed", listen: "::", listen_port: 7890, users: [], proxy_protocol: true },
    { type: "mixed", tag: "second", listen: "0.0.0.0", listen_port: 7891 },
    { type: "socks", tag: "my-socks", listen: "0.0.0.0", listen_port: 1080 },
    "junk",
  ],
};

describe("local inbounds", () => {
  it.each<[string, boolean, Platform, JsonObject[]]>([
    [
      "system-proxy mode keeps the first mixed inbound on the client's port and drops every other",
      false,
      "macos",
      [
        { type: "mixed", listen: "127.0.0.1", listen_port: 15490, users: [], tag: "mixed-in" },
        { type: "socks", tag: "my-socks", listen: "127.0.0.1", listen_port: 33210 },
        HTTP,
      ],
    ],
    [
      "TUN on macOS: the TUN inbound with the client's members only, no mixed inbound",
      true,
      "macos",
      [
        {
          type: "tun",
          tag: "tun-in",
          stack: "system",
          auto_route: true,
          strict_route: true,
          ...TUN_ADDRESSES,
        },
        { type: "socks", tag: "my-socks", listen: "127.0.0.1", listen_port: 33210 },
        HTTP,
      ],
    ],
    [
      "TUN on Linux: the interface name is overwritten and auto_redirect set",
      true,
      "linux",
      [
        {
          type: "tun",
          tag: "tun-in",
          interface_name: "ORVYNJS-TUN",
          stack: "system",
          auto_route: true,
          auto_redirect: true,
          strict_route: true,
          ...TUN_ADDRESSES,
        },
        { type: "socks", tag: "my-socks", listen: "127.0.0.1", listen_port: 33210 },
        HTTP,
      ],
    ],
    [
      "TUN on Windows: as Linux without auto_redirect",
      true,
      "windows",
      [
        {
          type: "tun",
          tag: "tun-in",
          interface_name: "ORVYNJS-TUN",
          stack: "system",
          auto_route: true,
          strict_route: true,
          ...TUN_ADDRESSES,
        },
        { type: "socks", tag: "my-socks", listen: "127.0.0.1", listen_port: 33210 },
        HTTP,
      ],
    ],
    [
      "TUN on another platform: as system-proxy mode",
      true,
      "other",
      [
        { type: "mixed", listen: "127.0.0.1", listen_port: 15490, users: [], tag: "mixed-in" },
        { type: "socks", tag: "my-socks", listen: "127.0.0.1", listen_port: 33210 },
        HTTP,
      ],
    ],
  ])("%s", (_label, tunMode, platform, expected) => {
    expect(stage3(structuredClone(subscriptionInbounds), tunMode, platform).inbounds).toEqual(expected);
  });

  it.each<[string, boolean, Platform, JsonObject]>([
    ["system-proxy mode puts the mixed inbound first", false, "linux", MIXED],
    [
      "TUN on macOS puts a TUN inbound with exactly the client's members first",
      true,
      "macos",
      { type: "tun", stack: "system", auto_route: true, strict_route: true, ...TUN_ADDRESSES },
    ],
    [
      "TUN on Linux",
      true,
      "linux",
      {
        type: "tun",
        interface_name: "ORVYNJS-TUN",
        stack: "system",
        auto_route: true,
        auto_redirect: true,
        strict_route: true,
        ...TUN_ADDRESSES,
      },
    ],
  ])("without inbounds, %s", (_label, tunMode, platform, first) => {
    for (const config of [{}, { inbounds: { type: "mixed" } }] as JsonObject[]) {
      expect(stage3(config, tunMode, platform).inbounds).toEqual([first, SOCKS, HTTP]);
    }
  });

  it("in TUN mode keeps nothing of the subscription's inbounds but their type and tag", () => {
    const hostile: JsonObject = {
      inbounds: [
        {
          strict_route: false,
          type: "tun",
          tag: "tun-x",
          route_exclude_address: ["0.0.0.0/0"],
          route_address_set: ["evil-set"],
          include_uid: [0],
          platform: { http_proxy: { enabled: true, server: "203.0.113.5", server_port: 80 } },
          iproute2_table_index: 254,
          auto_redirect_output_mark: 1,
        },
        {
          type: "http",
          tag: "h",
          set_system_proxy: true,
          tls: { enabled: true, certificate_path: "/etc/shadow", key_path: "/root/.ssh/id_rsa" },
        },
        { type: "socks", users: [{ username: "u", password: "p" }], detour: "mixed-in" },
      ],
    };
    for (const platform of ["macos", "linux", "windows"] as const) {
      const out = stage3(structuredClone(hostile), true, platform);
      const [tun, ...rest] = out.inbounds;
      const { type, ...clientMembers } = stage3({}, true, platform).inbounds[0]!;
      expect(tun).toEqual({ type, tag: "tun-x", ...clientMembers });
      expect(Object.keys(tun!)).toEqual(["type", "tag", ...Object.keys(clientMembers)]);
      expect(rest).toEqual([
        { type: "http", tag: "h", listen: "127.0.0.1", listen_port: 33211 },
        { type: "socks", listen: "127.0.0.1", listen_port: 33210, tag: "socks-in" },
      ]);
    }
    // Plain mode keeps the subscription's members of the inbounds the client runs.
    const plain = stage3(structuredClone(hostile), false, "linux");
    expect(plain.inbounds.find((i) => i.type === "socks")).toMatchObject({
      users: [{ username: "u", password: "p" }],
    });
  });
});

describe("REST interface", () => {
  it.each<[string, boolean, Platform, string]>([
    ["plain mode", false, "macos", "127.0.0.1:9090"],
    ["TUN on macOS", true, "macos", "127.0.0.1:9091"],
    ["TUN on Linux", true, "linux", "127.0.0.1:9091"],
    ["TUN on Windows", true, "windows", "127.0.0.1:9090"],
    ["TUN elsewhere", true, "other", "127.0.0.1:9090"],
  ])(
    "%s listens on %s whatever the subscription named, with the run's secret",
    (_label, tunMode, platform, controller) => {
      for (const named of ["0.0.0.0:9090", "127.0.0.1:19090", "[::]:9090"]) {
        const out = stage3(
          {
            experimental: {
              clash_api: { secret: "from-subscription", external_controller: named, default_mode: "Rule" },
            },
          },
          tunMode,
          platform,
        );
        expect(out.experimental.clash_api).toEqual({
          external_controller: controller,
          default_mode: "Rule",
          secret: SECRET,
        });
        expect(Object.keys(out.experimental.clash_api)).toEqual([
          "external_controller",
          "default_mode",
          "secret",
        ]);
      }
      expect(`127.0.0.1:${clashApiPort(tunMode, platform)}`).toBe(controller);
    },
  );

  it("refuses a missing or weak secret", () => {
    for (const secret of ["", "short", "has spaces in it ok?", "line\nbreak-line-break"]) {
      expect(() => applyInbounds("{}", false, { clashApiSecret: secret, platform: "macos" })).toThrow(
        /secret/,
      );
    }
  });

  it("generates a fresh secret each time", () => {
    const a = generateClashApiSecret();
    expect(a).toMatch(/^[0-9a-f]{64}$/);
    expect(isValidClashApiSecret(a)).toBe(true);
    expect(generateClashApiSecret()).not.toBe(a);
  });
});
