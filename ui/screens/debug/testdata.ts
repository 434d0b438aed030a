// Endpoint states for the diagnostics tests.
import type { ApiEndpointSnapshot } from "../../account";

/** Nothing came from the mirrors: requests use system DNS. */
export const systemDnsSnapshot: ApiEndpointSnapshot = {
  apiHost: "api.orvyn.test",
  ipList: [],
  currentIndex: 0,
  currentIp: null,
  ossSource: null,
  updatedAtMillis: 0,
  usesSystemDns: true,
};

/** Three addresses from the first mirror, the second in use. */
export const pinnedSnapshot: ApiEndpointSnapshot = {
  apiHost: "api.orvyn.test",
  ipList: ["127.0.20.1", "127.0.20.2", "127.0.20.3"],
  currentIndex: 1,
  currentIp: "127.0.20.2",
  ossSource: "http://127.0.20.1:18601/oss-a/config.json",
  updatedAtMillis: new Date(2025, 0, 5, 9, 5, 3).getTime(),
  usesSystemDns: false,
};

/**
 * An engine configuration with every kind of credential the engine's option tables have, each
 * value starting with "SECRET", beside harmless values that must stay readable.
 */
export const credentialConfig = {
  log: { level: "info", timestamp: true },
  dns: {
    servers: [
      {
        type: "https",
        tag: "remote",
        server: "dns.example.test",
        path: "/dns-query",
        headers: { Authorization: "SECRET-dns-bearer" },
      },
      { tag: "legacy", address: "https://SECRET-user:SECRET-pass@dns.example.test/SECRET-id" },
    ],
    final: "remote",
  },
  inbounds: [
    {
      type: "mixed",
      tag: "mixed-in",
      listen: "127.0.0.1",
      listen_port: 15490,
      users: [{ username: "SECRET-in-user", password: "SECRET-in-pass" }],
    },
    { type: "tun", tag: "tun-in", interface_name: "utun9", mtu: 9000, auto_route: true },
  ],
  outbounds: [
    { type: "selector", tag: "proxy", outbounds: ["ss", "vmess"], default: "ss" },
    {
      type: "shadowsocks",
      tag: "ss",
      server: "127.0.22.1",
      server_port: 18611,
      method: "aes-128-gcm",
      password: "SECRET-ss",
      plugin: "obfs-local",
      plugin_opts: "obfs=http;obfs-host=SECRET-host",
    },
    {
      type: "socks",
      tag: "socks",
      server: "127.0.22.2",
      server_port: 1080,
      version: "5",
      username: "SECRET-socks-user",
      password: "SECRET-socks-pass",
    },
    {
      type: "http",
      tag: "http",
      server: "127.0.22.3",
      server_port: 8080,
      username: "SECRET-http-user",
      password: "SECRET-http-pass",
      headers: { "Proxy-Authorization": "SECRET-basic", Host: "cdn.example.test" },
    },
    {
      type: "vmess",
      tag: "vmess",
      server: "v.example.test",
      server_port: 443,
      uuid: "SECRET-vmess-uuid",
      security: "auto",
      alter_id: 0,
      transport: { type: "ws", path: "/ws", headers: { Authorization: "SECRET-ws" } },
    },
    {
      type: "vless",
      tag: "vless",
      server: "l.example.test",
      server_port: 443,
      uuid: "SECRET-vless-uuid",
      flow: "xtls-rprx-vision",
      tls: {
        enabled: true,
        server_name: "l.example.test",
        reality: { enabled: true, public_key: "SECRET-reality-pub", short_id: "SECRET-short" },
        utls: { enabled: true, fingerprint: "chrome" },
      },
    },
    {
      type: "trojan",
      tag: "trojan",
      server: "t.example.test",
      server_port: 443,
      password: "SECRET-trojan",
      tls: {
        enabled: true,
        certificate: "SECRET-pem",
        client_certificate: "SECRET-client-pem",
        client_key: "SECRET-client-key",
        ech: { enabled: true, config: ["SECRET-ech"] },
      },
    },
    {
      type: "hysteria2",
      tag: "hy2",
      server: "h.example.test",
      server_port: 443,
      password: ["SECRET-hy2-a", "SECRET-hy2-b"],
      obfs: { type: "salamander", password: "SECRET-obfs" },
      up_mbps: 100,
    },
    {
      type: "hysteria",
      tag: "hy1",
      server: "h1.example.test",
      server_port: 443,
      auth_str: "SECRET-hy1-auth",
      auth: "SECRET-hy1-b64",
      obfs: "SECRET-hy1-obfs",
    },
    {
      type: "tuic",
      tag: "tuic",
      server: "u.example.test",
      server_port: 443,
      uuid: "SECRET-tuic-uuid",
      password: "SECRET-tuic-pass",
      congestion_control: "bbr",
    },
    { type: "anytls", tag: "anytls", server: "a.example.test", server_port: 443, password: "SECRET-anytls" },
    {
      type: "shadowtls",
      tag: "stls",
      server: "s.example.test",
      server_port: 443,
      version: 3,
      password: "SECRET-stls",
    },
    {
      type: "ssh",
      tag: "ssh",
      server: "ssh.example.test",
      server_port: 22,
      user: "SECRET-ssh-user",
      password: "SECRET-ssh-pass",
      private_key: "SECRET-ssh-key",
      private_key_passphrase: "SECRET-ssh-phrase",
      host_key: ["SECRET-host-key"],
    },
    {
      type: "naive",
      tag: "naive",
      server: "n.example.test",
      server_port: 443,
      username: "SECRET-naive-user",
      password: "SECRET-naive-pass",
    },
    { type: "direct", tag: "direct" },
  ],
  endpoints: [
    {
      type: "wireguard",
      tag: "wg",
      private_key: "SECRET-wg-key",
      peers: [
        {
          address: "10.0.0.1",
          port: 51820,
          public_key: "SECRET-wg-peer",
          pre_shared_key: "SECRET-wg-psk",
          reserved: [1, 2, 3],
        },
      ],
    },
  ],
  route: {
    rules: [{ action: "sniff" }, { domain_suffix: ["example.test"], outbound: "direct" }],
    rule_set: [
      {
        type: "remote",
        tag: "geosite-cn",
        format: "binary",
        url: "https://rules.example.test/SECRET-token/cn.srs",
      },
    ],
    final: "proxy",
  },
  experimental: { clash_api: { external_controller: "127.0.0.1:9090", secret: "SECRET-rest" } },
};
