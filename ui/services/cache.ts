// Cache operations the screens and the stores call.
import type { QueryClient } from "@tanstack/react-query";
import { queryClient, type AccountQueryName } from "./queryClient";
import { pageWork, windowShown } from "./windowVisibility";

/** Dropped on sign-out and after a reinstall. "userOrders" stays: its key holds the old auth data. */
const sessionQueryNames: readonly AccountQueryName[] = [
  "subscribe",
  "userInfo",
  "userNotices",
  "userPlans",
  "userTickets",
  "appVersion",
];

function markStale(name: AccountQueryName, credential: string, client: QueryClient): void {
  if (credential.trim() === "") {
    return;
  }
  // While the window is hidden nothing is refetched: the read is fetched again when next shown.
  const refetchType = pageWork(windowShown()).queryRefetch ? "active" : "none";
  void client.invalidateQueries({ queryKey: [name, credential], exact: true, refetchType });
}

/** Marks the subscription info of this auth data stale (fetched again when next used). */
export function invalidateSubscribe(authData: string, client: QueryClient = queryClient): void {
  markStale("subscribe", authData, client);
}

/** Marks the user information of this auth data stale. */
export function invalidateUserInfo(authData: string, client: QueryClient = queryClient): void {
  markStale("userInfo", authData, client);
}

/**
 * After a payment went through: the subscription, the user information (the balance a payment
 * may have used) and the order list of this auth data are stale.
 */
export function invalidateAfterPayment(authData: string, client: QueryClient = queryClient): void {
  markStale("subscribe", authData, client);
  markStale("userInfo", authData, client);
  markStale("userOrders", authData, client);
}

/** Drops every cached session read, whatever its credential. */
export function removeSessionQueries(client: QueryClient = queryClient): void {
  client.removeQueries({
    predicate: (query) => sessionQueryNames.includes(query.queryKey[0] as AccountQueryName),
  });
}
