// The two guest reads of the sign-in screens: the service's current web address and its mail
// domain list. Each is asked at most once per run, also when it fails, and a failure is never
// shown.
import { queryOptions, useQuery } from "@tanstack/react-query";
import {
  fetchGuestCommConfig,
  fetchOfficialSite,
  type GuestCommConfig,
  type OfficialSite,
} from "../../account";

const oncePerRun = {
  staleTime: Infinity,
  gcTime: Infinity,
  retry: false,
  retryOnMount: false,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
} as const;

export function officialSiteQuery(read: () => Promise<OfficialSite> = fetchOfficialSite) {
  return queryOptions({ queryKey: ["officialSite"] as const, queryFn: read, ...oncePerRun });
}

export function guestConfigQuery(read: () => Promise<GuestCommConfig> = fetchGuestCommConfig) {
  return queryOptions({ queryKey: ["guestCommConfig"] as const, queryFn: read, ...oncePerRun });
}

export const useOfficialSite = () => useQuery(officialSiteQuery()).data;
export const useGuestConfig = () => useQuery(guestConfigQuery()).data;
