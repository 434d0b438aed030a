// The one way the screens end a session: disconnect first when the engine runs (or is being
// started), then sign out whatever the disconnect did, then go to sign-in. A failed sign-out is
// told, never left as an unhandled rejection. A session the service refused on an account read
// (401 or 403) ends the same way, on every screen that reads the account.
import { useCallback, useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { isSessionLost } from "../account";
import { showToast } from "../services/toast";
import { useConnectionStore } from "../stores/connectionStore";
import { signOutDisconnectingFirst } from "../stores/lostSession";
import { useSessionStore } from "../stores/session";

export const signOutFailedText = "退出登录失败，请稍后重试";

/** Signs out (disconnecting first when connected) and replaces the route by "/login". */
export function useSignOut(): () => Promise<void> {
  const navigate = useNavigate();
  return useCallback(async () => {
    try {
      await signOutDisconnectingFirst({
        running: () => {
          const connection = useConnectionStore.getState();
          return connection.running || connection.connecting;
        },
        disconnect: () => useConnectionStore.getState().disconnect(),
        logout: () => useSessionStore.getState().logout(),
      });
    } catch (error) {
      console.warn(`sign-out failed: ${error instanceof Error ? error.message : String(error)}`);
      showToast(signOutFailedText, "error", 3500);
    }
    void navigate("/login", { replace: true });
  }, [navigate]);
}

/** Ends the session once when one of `errors` says the service refused it (401 or 403). */
export function useLostSession(errors: readonly unknown[]): void {
  const signOut = useSignOut();
  const ending = useRef(false);
  const refused = errors.some(isSessionLost);
  useEffect(() => {
    if (!refused || ending.current) {
      return;
    }
    ending.current = true;
    void signOut().finally(() => {
      ending.current = false;
    });
  }, [refused, signOut]);
}
