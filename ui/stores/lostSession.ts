// What follows when an account read finds the session gone: the service refused the credentials
// (HTTP 401 or 403). The connection ends first, then the user is signed out; the screen that
// asked then shows the sign-in. Any other failure (network, 5xx, an unreadable answer) leaves the
// session alone and is only shown.
import { isSessionLost } from "../account";

export interface LostSessionDeps {
  /** Whether the engine runs (the connection store's `running`). */
  connectionRunning: () => boolean;
  disconnect: () => Promise<void>;
  logout: () => Promise<void>;
}

/** Signs out when `error` says the session is gone; true when it did. */
export async function signOutIfSessionLost(error: unknown, deps: LostSessionDeps): Promise<boolean> {
  if (!isSessionLost(error)) return false;
  if (deps.connectionRunning()) {
    // Whatever the outcome: the sign-out follows.
    await deps.disconnect().catch(() => undefined);
  }
  await deps.logout();
  return true;
}
