import { runStartup, type StartupDeps, type StartupSession } from "./startup";

function deps(session: StartupSession, overrides: Partial<StartupDeps> = {}) {
  const order: string[] = [];
  const d: StartupDeps = {
    bootstrap: vi.fn(() => {
      order.push("bootstrap");
      return Promise.resolve();
    }),
    consumeTunConnectPending: vi.fn(() => {
      order.push("consumeTunConnectPending");
      return Promise.resolve(false);
    }),
    session: () => session,
    connect: vi.fn(() => {
      order.push("connect");
      return Promise.resolve();
    }),
    alive: () => true,
    ...overrides,
  };
  return { d, order };
}

const line = '{"id":1,"name":"香港 01","type":"vless","tags":[],"is_online":true,"rate":1}';

describe("start-up", () => {
  it.each([
    [{ loggedIn: true, clientToken: "token-1", selectedLineJson: line }, true],
    [{ loggedIn: true, clientToken: "token-1", selectedLineJson: "" }, false],
    [{ loggedIn: true, clientToken: "token-1", selectedLineJson: "  " }, false],
    [{ loggedIn: true, clientToken: " ", selectedLineJson: line }, false],
    [{ loggedIn: false, clientToken: "token-1", selectedLineJson: line }, false],
  ])("with %j connects: %s", async (session, connects) => {
    const { d, order } = deps(session);
    await runStartup(d);
    expect(order).toEqual(
      connects
        ? ["bootstrap", "consumeTunConnectPending", "connect"]
        : ["bootstrap", "consumeTunConnectPending"],
    );
  });

  it("stops when the start-up component went away during bootstrap", async () => {
    const { d, order } = deps(
      { loggedIn: true, clientToken: "t", selectedLineJson: line },
      { alive: () => false },
    );
    await runStartup(d);
    expect(order).toEqual(["bootstrap"]);
  });

  it("ignores a failing connect and a failing pending-flag write", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    const { d } = deps(
      { loggedIn: true, clientToken: "t", selectedLineJson: line },
      {
        consumeTunConnectPending: () => Promise.reject(new Error("save failed")),
        connect: vi.fn(() => Promise.reject(new Error("连接超时"))),
      },
    );
    await expect(runStartup(d)).resolves.toBeUndefined();
    expect(d.connect).toHaveBeenCalledTimes(1);
    await new Promise((r) => setTimeout(r, 10));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
