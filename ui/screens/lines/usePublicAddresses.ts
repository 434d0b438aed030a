// The machine's public addresses as outside services see them. The engine is disconnected for the
// lookup (so the real address shows) and connected again afterwards. One lookup runs at a time; a
// second request waits for the running one and then looks up again.
import { useCallback, useRef, useState } from "react";
import { useConnectionStore } from "../../stores/connectionStore";
import { useLinesDeps } from "./linesDeps";
import { friendlyErrorText } from "./rules";

export interface PublicAddresses {
  ipv4: string | null;
  ipv6: string | null;
  loading: boolean;
  /** A lookup has finished (with or without addresses). */
  done: boolean;
}

export function usePublicAddresses(onError: (text: string) => void) {
  const deps = useLinesDeps();
  const [addresses, setAddresses] = useState<PublicAddresses>({
    ipv4: null,
    ipv6: null,
    loading: true,
    done: false,
  });
  const chain = useRef<Promise<void>>(Promise.resolve());
  const errorRef = useRef(onError);
  errorRef.current = onError;

  const runOnce = useCallback(async () => {
    setAddresses((a) => ({ ...a, loading: true }));
    const wasRunning = useConnectionStore.getState().running;
    if (wasRunning) {
      try {
        await useConnectionStore.getState().disconnect();
      } catch (error) {
        errorRef.current(friendlyErrorText(error, "无法取得当前公网 IP"));
      }
    }
    const [ipv4, ipv6] = await Promise.all([
      deps.lookupPublicAddress("ipv4").catch(() => null),
      deps.lookupPublicAddress("ipv6").catch(() => null),
    ]);
    const after = useConnectionStore.getState();
    if (wasRunning && !after.running && !after.connecting) {
      try {
        await after.connect();
      } catch (error) {
        errorRef.current(friendlyErrorText(error, "IP 检测完成，但 VPN 重新连接失败"));
      }
    }
    setAddresses({ ipv4, ipv6, loading: false, done: true });
  }, [deps]);

  /** Looks the addresses up (after any lookup still running). */
  const lookup = useCallback((): Promise<void> => {
    const next = chain.current.then(runOnce, runOnce);
    chain.current = next;
    return next;
  }, [runOnce]);

  /** Settles when no lookup is running. */
  const idle = useCallback((): Promise<void> => chain.current, []);

  return { addresses, lookup, idle };
}
