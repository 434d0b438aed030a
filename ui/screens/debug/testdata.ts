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
