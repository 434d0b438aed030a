// Refreshing the profile tab ("重试", the hidden button, pulling): every read of the tab is
// fetched again together; "已更新" follows when the user information came back.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import { accountQueries } from "../../services/accountQueries";
import { credentialQueryOptions } from "../../services/queryClient";
import { showToast } from "../../services/toast";
import { accountPort } from "../../stores/accountPort";
import { useSessionStore } from "../../stores/session";

export function useProfileRefresh(): { refreshing: boolean; refresh: () => void } {
  const client = useQueryClient();
  const authData = useSessionStore((s) => s.authData);
  const clientToken = useSessionStore((s) => s.clientToken);
  const running = useRef(false);
  const [refreshing, setRefreshing] = useState(false);

  const refresh = useCallback(() => {
    if (running.current) {
      return;
    }
    running.current = true;
    setRefreshing(true);
    const fresh = { staleTime: 0 } as const;
    const userInfo = client.fetchQuery({ ...accountQueries.userInfo(authData), ...fresh });
    const others: Promise<unknown>[] = [
      client.fetchQuery({ ...accountQueries.subscribe(authData), ...fresh }),
      client.fetchQuery({ ...accountQueries.userOrders(authData), ...fresh }),
      client.fetchQuery({ ...accountQueries.userPlans(authData), ...fresh }),
      client.fetchQuery({ ...accountQueries.userTickets(authData), ...fresh }),
    ];
    if (clientToken.trim() !== "") {
      others.push(
        client.fetchQuery({
          ...credentialQueryOptions("appVersion", clientToken, (token) => accountPort.fetchAppVersion(token)),
          ...fresh,
        }),
      );
    }
    void Promise.allSettled([userInfo, ...others]).then(([info]) => {
      running.current = false;
      setRefreshing(false);
      if (info?.status === "fulfilled") {
        showToast("已更新");
      }
    });
  }, [client, authData, clientToken]);

  return { refreshing, refresh };
}
