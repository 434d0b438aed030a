// The cached account reads the screens share, one hook per read. Keys are [name, credential]
// (see queryClient.ts); each read runs only while its credential is non-blank, so a signed-out
// page never asks the service. Screens read server data through these hooks, never in an effect.
import { useQuery } from "@tanstack/react-query";
import {
  fetchUserNotices,
  fetchUserOrders,
  fetchUserPlans,
  fetchUserTickets,
  getSubscribe,
  getUserInfo,
} from "../account";
import { useSessionStore } from "../stores/session";
import { credentialQueryOptions } from "./queryClient";

/** Query options of each cached read for an auth data value (for `useQuery`, `fetchQuery`,
 * `refetchQueries`). */
export const accountQueries = {
  subscribe: (authData: string) => credentialQueryOptions("subscribe", authData, getSubscribe),
  userInfo: (authData: string) => credentialQueryOptions("userInfo", authData, getUserInfo),
  userPlans: (authData: string) => credentialQueryOptions("userPlans", authData, fetchUserPlans),
  userOrders: (authData: string) =>
    credentialQueryOptions("userOrders", authData, (auth) => fetchUserOrders(auth)),
  userTickets: (authData: string) => credentialQueryOptions("userTickets", authData, fetchUserTickets),
  userNotices: (authData: string) => credentialQueryOptions("userNotices", authData, fetchUserNotices),
};

function useAuthData(): string {
  return useSessionStore((s) => s.authData);
}

export const useSubscribeQuery = () => useQuery(accountQueries.subscribe(useAuthData()));
export const useUserInfoQuery = () => useQuery(accountQueries.userInfo(useAuthData()));
export const useUserPlansQuery = () => useQuery(accountQueries.userPlans(useAuthData()));
export const useUserOrdersQuery = () => useQuery(accountQueries.userOrders(useAuthData()));
export const useUserTicketsQuery = () => useQuery(accountQueries.userTickets(useAuthData()));
export const useUserNoticesQuery = () => useQuery(accountQueries.userNotices(useAuthData()));
