// The start-up sequence, once per page load: wait for the session store, consume the pending-TUN
// flag, and connect when signed in with a client token and a selected line.

export interface StartupSession {
  loggedIn: boolean;
  clientToken: string;
  selectedLineJson: string;
}

export interface StartupDeps {
  /** The session store's start-up; the same promise for every caller. */
  bootstrap: () => Promise<void>;
  consumeTunConnectPending: () => Promise<boolean>;
  session: () => StartupSession;
  connect: () => Promise<void>;
  /** False once the start-up component has gone away. */
  alive: () => boolean;
  warn?: (message: string) => void;
}

/** Whether a stored session connects by itself at start-up. */
export function connectsAtStartup(s: StartupSession): boolean {
  return s.loggedIn && s.clientToken.trim() !== "" && s.selectedLineJson.trim() !== "";
}

export async function runStartup(deps: StartupDeps): Promise<void> {
  await deps.bootstrap();
  if (!deps.alive()) {
    return;
  }
  try {
    await deps.consumeTunConnectPending();
  } catch (error) {
    deps.warn?.(
      `clearing the pending TUN flag failed: ${error instanceof Error ? error.message : String(error)}`,
    );
  }
  if (connectsAtStartup(deps.session())) {
    // A failure is the connection screen's to show (the connection store keeps the message).
    deps.connect().catch(() => undefined);
  }
}
