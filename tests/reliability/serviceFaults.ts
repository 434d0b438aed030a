// Account service faults, route by route, through the host's real relay (the harness) to the
// fake service on two loopback addresses. For every fault: the call fails (or succeeds where
// the answer is not read) with a text fit to show, never an exception's own text; the session
// is ended only by 401/403 on the session reads; failover moves between the addresses.
import {
  NETWORK_FAILURE_MESSAGE,
  UNREADABLE_ANSWER_MESSAGE,
  accountErrorMessage,
  currentApiEndpointIp,
  fetchClientSubscribe,
  fetchUserNotices,
  getSubscribe,
  getUserInfo,
  refreshApiEndpoints,
} from "../../ui/account";
import { resetApiEndpoints } from "../../ui/account/endpoints";
import { overrideBuildSettings } from "../../ui/account/buildSettings";
import { setEndpointSettingsStore } from "../../ui/account/endpointPersistence";
import { setAccountLogSink } from "../../ui/account/log";
import { setHostTransport } from "../../ui/host/bridge";
import { signOutIfSessionLost } from "../../ui/stores/lostSession";
import { settingsKeys } from "../../ui/stores/settingsKeys";
import { startFakeService, type Fault, type FakeService } from "../../tools/fakeservice/server";
import { Harness } from "../support/harness";
import { MemorySettings } from "../support/memorySettings";
import { sessionOn, settingsOn } from "./support";
import { check, type RunContext, type Trial } from "./trial";

const ADDRESSES = ["127.0.7.2", "127.0.7.3"];
const EMAIL = "demo@orvyn.test";
const PASSWORD = "orvyn-demo-1";
/** The relay's limits in this trial: short, so that hangs and drips end soon. */
const CONNECT_LIMIT_MS = 1000;
const TOTAL_LIMIT_MS = 2500;

type Op = "login" | "userInfo" | "subscribe" | "clientSubscribe" | "notices";

const routes: Record<Op, string> = {
  login: "/api/v2/passport/auth/login",
  userInfo: "/api/v2/user/info",
  subscribe: "/api/v1/user/getSubscribe",
  clientSubscribe: "/api/v1/client/subscribe",
  notices: "/api/v1/user/notice/fetch",
};

/** Answers that are read as JSON (the others are taken as they come). */
const readsJson = (op: Op) => op !== "clientSubscribe";
/** Answers under the service's envelope check. */
const checksEnvelope = (op: Op) => op === "login" || op === "userInfo" || op === "subscribe";
/** The reads whose 401/403 end the session. */
const sessionRead = (op: Op) => op === "userInfo" || op === "subscribe";

const FALLBACK = "请求失败";
const bigBody = () => `{"data":{"email":"${"x".repeat(50 * 1024 * 1024)}"}}`;

interface Kind {
  name: string;
  fault: () => Fault;
  /** What the caller sees: "ok", or the text shown. */
  expect: (op: Op) => string;
  /** A network failure: tried on every address. */
  network?: boolean;
}

const kinds: Kind[] = [
  { name: "500", fault: () => ({ status: 500 }), expect: () => "fault" },
  {
    name: "502 with an HTML page",
    fault: () => ({ status: 502, body: "<html><body>502 Bad Gateway</body></html>" }),
    expect: () => "HTTP 502",
  },
  { name: "503 with no body", fault: () => ({ status: 503, body: "" }), expect: () => "HTTP 503" },
  {
    name: "401",
    fault: () => ({ status: 401, body: '{"message":"未登录或登陆已过期"}' }),
    expect: () => "未登录或登陆已过期",
  },
  { name: "403", fault: () => ({ status: 403 }), expect: () => "fault" },
  {
    name: "envelope failure",
    fault: () => ({ envelopeFailure: " 服务维护中 " }),
    expect: (op) => (checksEnvelope(op) ? "服务维护中" : "ok"),
  },
  {
    name: "truncated JSON",
    fault: () => ({ body: '{"data":{"email":"demo@orv' }),
    expect: (op) => (readsJson(op) ? UNREADABLE_ANSWER_MESSAGE : "ok"),
  },
  {
    name: "invalid JSON",
    fault: () => ({ body: "<html>maintenance</html>" }),
    expect: (op) => (readsJson(op) ? UNREADABLE_ANSWER_MESSAGE : "ok"),
  },
  { name: "reset", fault: () => ({ reset: true }), expect: () => NETWORK_FAILURE_MESSAGE, network: true },
  { name: "hang", fault: () => ({ hang: true }), expect: () => NETWORK_FAILURE_MESSAGE, network: true },
  {
    name: "answer cut off",
    fault: () => ({ truncate: true }),
    expect: () => NETWORK_FAILURE_MESSAGE,
    network: true,
  },
  {
    name: "50 MiB body",
    fault: () => ({ body: bigBody() }),
    expect: () => NETWORK_FAILURE_MESSAGE,
    network: true,
  },
  {
    name: "slow drip",
    fault: () => ({ dripMs: 200, dripBytes: 4 }),
    expect: () => NETWORK_FAILURE_MESSAGE,
    network: true,
  },
];

const ops: Op[] = ["userInfo", "login", "subscribe", "clientSubscribe", "notices"];

interface Case {
  op: Op;
  kind: Kind;
}

/** Every kind on every route; the quick form takes the first ones, which hold every kind once. */
const cases: Case[] = (() => {
  const first = kinds.map((kind, i) => ({ op: ops[i % ops.length]!, kind }));
  const rest: Case[] = [];
  for (const op of ops)
    for (const kind of kinds) if (!first.some((c) => c.op === op && c.kind === kind)) rest.push({ op, kind });
  return [...first, ...rest];
})();

interface Shared {
  service: FakeService;
  harness: Harness;
  clientToken: string;
}

function makeSession(shared: Shared) {
  const settings = settingsOn(shared.harness);
  const store = sessionOn(settings);
  return { settings, store };
}

async function call(op: Op, shared: Shared, session: ReturnType<typeof makeSession>): Promise<void> {
  const auth = session.store.getState().authData;
  switch (op) {
    case "login":
      await session.store.getState().login(EMAIL, PASSWORD);
      return;
    case "userInfo":
      await getUserInfo(auth);
      return;
    case "subscribe":
      await getSubscribe(auth);
      return;
    case "clientSubscribe":
      await fetchClientSubscribe(shared.clientToken);
      return;
    case "notices":
      await fetchUserNotices(auth);
      return;
  }
}

async function runCase(ctx: RunContext, shared: Shared, { op, kind }: Case): Promise<void> {
  const session = makeSession(shared);
  if (op !== "login") await session.store.getState().login(EMAIL, PASSWORD);
  const before = await session.settings.get(settingsKeys.loggedIn);
  shared.service.clearRequests();
  shared.service.faults.set(routes[op], kind.fault());
  let shown = "ok";
  let error: unknown = null;
  try {
    await call(op, shared, session);
  } catch (e) {
    error = e;
    shown = accountErrorMessage(e, FALLBACK);
  } finally {
    shared.service.faults.clear();
  }
  const expected = kind.expect(op);
  ctx.note(`${op} / ${kind.name}: ${shown === "ok" ? "ok" : `"${shown}"`}`);
  check(shown === expected, `shown "${shown}", expected "${expected}" (raw: ${String(error)})`);
  // The screens apply the lost-session rule to the session reads only (the profile's userInfo and
  // subscribe); any other call's failure is only shown.
  const signedOut =
    sessionRead(op) &&
    (await signOutIfSessionLost(error, {
      running: () => false,
      disconnect: () => Promise.resolve(),
      logout: () => session.store.getState().logout(),
    }));
  const shouldSignOut = sessionRead(op) && (kind.name === "401" || kind.name === "403");
  check(signedOut === shouldSignOut, `signed out: ${signedOut}`);
  const after = await session.settings.get(settingsKeys.loggedIn);
  if (op === "login") {
    check(session.store.getState().loggedIn === (expected === "ok"), "a failed sign-in changed the session");
    check(after === (expected === "ok" ? true : before), "a failed sign-in wrote the store");
  } else {
    check(session.store.getState().loggedIn === !shouldSignOut, "the session changed");
    check(after === !shouldSignOut, `the stored sign-in is ${String(after)}`);
  }
  if (kind.network) {
    const tried = new Set(
      shared.service
        .requests()
        .filter((r) => r.pathname === routes[op])
        .map((r) => r.localAddress),
    );
    check(tried.size === ADDRESSES.length, `failover reached ${[...tried].join(", ")} only`);
  } else {
    const tries = shared.service.requests().filter((r) => r.pathname === routes[op]).length;
    check(tries === 1, `${tries} attempts for a failure that no other address could mend`);
  }
}

async function failoverCase(ctx: RunContext, shared: Shared): Promise<void> {
  const session = makeSession(shared);
  await session.store.getState().login(EMAIL, PASSWORD);
  const auth = session.store.getState().authData;
  const route = routes.userInfo;
  // The first address resets: the call moves to the second and succeeds there, which stays current.
  check(currentApiEndpointIp() === ADDRESSES[0], `the current address is ${currentApiEndpointIp()}`);
  shared.service.faults.set(route, { reset: true, addresses: [ADDRESSES[0]] });
  shared.service.clearRequests();
  await getUserInfo(auth);
  const first = shared.service
    .requests()
    .filter((r) => r.pathname === route)
    .map((r) => r.localAddress);
  check(first.join() === ADDRESSES.join(), `attempts on ${first.join()}`);
  check(currentApiEndpointIp() === ADDRESSES[1], "the working address did not stay current");
  // Now the second hangs: past its limit the list is tried again from the first address.
  shared.service.faults.clear();
  shared.service.faults.set(route, { hang: true, addresses: [ADDRESSES[1]] });
  shared.service.clearRequests();
  await getUserInfo(auth);
  const second = shared.service
    .requests()
    .filter((r) => r.pathname === route)
    .map((r) => r.localAddress);
  check(second.at(-1) === ADDRESSES[0], `attempts on ${second.join()}`);
  check(currentApiEndpointIp() === ADDRESSES[0], "the index did not move back to the first address");
  shared.service.faults.clear();
  ctx.note(`attempts ${first.join(" → ")}, then ${second.join(" → ")}`);
}

export const serviceFaultsTrial: Trial = {
  name: "account service faults per route",
  runs: { quick: kinds.length + 1, long: cases.length + 1 },
  budgetMs: { quick: 240_000, long: 900_000 },

  async setup(): Promise<Shared> {
    const service = await startFakeService({ addresses: ADDRESSES });
    setAccountLogSink(() => undefined);
    setEndpointSettingsStore(new MemorySettings({}));
    overrideBuildSettings({
      apiBaseUrl: `http://api.orvyn.test:${service.port}`,
      endpointMirrorUrls: `${service.url(ADDRESSES[0])}/oss-a/config.json`,
    });
    const harness = Harness.start({
      extraArgs: [
        "--relay-connect-timeout-ms",
        String(CONNECT_LIMIT_MS),
        "--relay-total-timeout-ms",
        String(TOTAL_LIMIT_MS),
      ],
    });
    setHostTransport(harness.transport);
    resetApiEndpoints();
    check(await refreshApiEndpoints(), "the endpoint mirror did not answer");
    const account = service.state.accounts[0]!;
    return { service, harness, clientToken: account.token };
  },

  async run(ctx, shared) {
    const s = shared as Shared;
    if (ctx.index === 0) {
      await failoverCase(ctx, s);
      return;
    }
    await runCase(ctx, s, cases[ctx.index - 1]!);
  },

  async teardown(shared) {
    const s = shared as Shared | undefined;
    setHostTransport(null);
    resetApiEndpoints();
    overrideBuildSettings(null);
    setEndpointSettingsStore(null);
    setAccountLogSink(null);
    if (!s) return;
    await s.harness.stop();
    await s.service.close();
  },
};
