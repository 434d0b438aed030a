// Ending the session from the screens: disconnect first when the engine runs, then sign out
// whatever the disconnect did, then go to sign-in.
import { useCallback } from "react";
import { useNavigate } from "react-router";
import { useConnectionStore } from "../../stores/connectionStore";
import { signOutDisconnectingFirst } from "../../stores/lostSession";
import { useSessionStore } from "../../stores/session";

/** Signs out (disconnecting first when connected) and replaces the route by "/login". */
export function useSignOut(): () => Promise<void> {
  const navigate = useNavigate();
  return useCallback(async () => {
    try {
      await signOutDisconnectingFirst({
        running: () => useConnectionStore.getState().running,
        disconnect: () => useConnectionStore.getState().disconnect(),
        logout: () => useSessionStore.getState().logout(),
      });
    } catch (error) {
      console.warn(`sign-out failed: ${error instanceof Error ? error.message : String(error)}`);
    }
    void navigate("/login", { replace: true });
  }, [navigate]);
}
