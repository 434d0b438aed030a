import { createAppQueryClient } from "./queryClient";
import { invalidateSubscribe, invalidateUserInfo, removeSessionQueries } from "./cache";

function filledClient() {
  const client = createAppQueryClient();
  for (const name of ["subscribe", "userInfo", "userNotices", "userPlans", "userTickets", "userOrders"]) {
    client.setQueryData([name, "auth-a"], { name });
    client.setQueryData([name, "auth-b"], { name });
  }
  client.setQueryData(["appVersion", "token-a"], { version: "6.2" });
  return client;
}

const stale = (client: ReturnType<typeof filledClient>, key: unknown[]) =>
  client.getQueryState(key)?.isInvalidated ?? null;

describe("cache operations", () => {
  it("marks only the named entry of that credential stale", () => {
    const client = filledClient();
    invalidateSubscribe("auth-a", client);
    invalidateUserInfo("auth-b", client);
    expect(stale(client, ["subscribe", "auth-a"])).toBe(true);
    expect(stale(client, ["subscribe", "auth-b"])).toBe(false);
    expect(stale(client, ["userInfo", "auth-b"])).toBe(true);
    expect(stale(client, ["userInfo", "auth-a"])).toBe(false);
    expect(stale(client, ["userPlans", "auth-a"])).toBe(false);
  });

  it("does nothing for a blank credential", () => {
    const client = createAppQueryClient();
    client.setQueryData(["subscribe", ""], 1);
    client.setQueryData(["subscribe", "  "], 2);
    invalidateSubscribe("", client);
    invalidateSubscribe("  ", client);
    invalidateUserInfo("", client);
    expect(stale(client, ["subscribe", ""])).toBe(false);
    expect(stale(client, ["subscribe", "  "])).toBe(false);
  });

  it("drops every session read of every credential but keeps the orders", () => {
    const client = filledClient();
    removeSessionQueries(client);
    const left = client
      .getQueryCache()
      .getAll()
      .map((q) => q.queryKey);
    expect(left).toEqual([
      ["userOrders", "auth-a"],
      ["userOrders", "auth-b"],
    ]);
  });

  it("keeps results fresh for five minutes and retries a failed fetch once", () => {
    const defaults = createAppQueryClient().getDefaultOptions().queries;
    expect(defaults?.staleTime).toBe(300_000);
    expect(defaults?.retry).toBe(1);
  });
});
