// Ending the session: disconnect first when the engine runs, then sign out whatever the disconnect
// did. A lost session is one the service refused on an account read (HTTP 401 or 403): it ends
// the same way, and the screen that asked then shows the sign-in. Any other failure (network, 5xx,
// an unreadable answer) leaves the session alone and is only shown.
import { isSessionLost } from "../account";

export interface SignOutDeps {
  /** Whether the engine runs or is being started (the connection store's `running`, `connecting`). */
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

/** Signs out when `error` says the session is gone; true when it did. */
export async function signOutIfSessionLost(error: unknown, deps: SignOutDeps): Promise<boolean> {
  if (!isSessionLost(error)) return false;
  await signOutDisconnectingFirst(deps);
  return true;
}
