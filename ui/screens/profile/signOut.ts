// Ending the session from the profile: disconnect first when the engine runs, then sign out
// whatever the disconnect did, then go to sign-in.
import { useCallback } from "react";
import { useNavigate } from "react-router";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";

export interface SignOutDeps {
  running: () => boolean;
  disconnect: () => Promise<void>;
  logout: () => Promise<void>;
}

export async function signOutDisconnectingFirst(deps: SignOutDeps): Promise<void> {
  if (deps.running()) {
    try {
      await deps.disconnect();
    } catch (error) {
      // The connection store keeps its own message; signing out goes on regardless.
      console.warn(
        `disconnect before sign-out failed: ${error instanceof Error ? error.message : String(error)}`,
      );
    }
  }
  await deps.logout();
}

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
