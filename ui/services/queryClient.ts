// The page's one query cache and the account reads it keeps. Keys are [name, credential]; a read
// runs only while its credential is non-blank.
import { QueryClient, queryOptions } from "@tanstack/react-query";

/** Results stay fresh for five minutes; a failed fetch is tried once more. */
export function createAppQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: { queries: { staleTime: 300_000, retry: 1 } },
  });
}

export const queryClient = createAppQueryClient();

/** The cached account reads. "userOrders" is keyed by the auth data like the others. */
export type AccountQueryName =
  "subscribe" | "userInfo" | "userPlans" | "userOrders" | "userTickets" | "userNotices" | "appVersion";

/** Options of a cached read: enabled only while the credential, trimmed, is non-empty. */
export function credentialQueryOptions<T>(
  name: AccountQueryName,
  credential: string,
  read: (credential: string) => Promise<T>,
) {
  return queryOptions({
    queryKey: [name, credential] as const,
    queryFn: () => read(credential),
    enabled: credential.trim() !== "",
  });
}
