// The start-up component: runs the start-up sequence when it mounts and shows its children (the
// route stage, whose guards render nothing until the session store is ready).
import { useEffect, type ReactNode } from "react";
import { useConnectionStore, watchPageMachineEvents } from "../stores/connectionStore";
import { useSessionStore } from "../stores/session";
import { runStartup } from "./startup";

// Once per page load, however often the component mounts (development mounts it twice): every
// mount waits for the same bootstrap, and only the first mount still present afterwards goes on.
let bootstrapped: Promise<void> | null = null;
let continued = false;

function bootstrapOnce(): Promise<void> {
  bootstrapped ??= useSessionStore.getState().bootstrap();
  return bootstrapped;
}

export function Startup({ children }: { children: ReactNode }) {
  useEffect(() => {
    // Sleep, wake, network changes and the engine's own end reach the connection from now on.
    watchPageMachineEvents();
    let alive = true;
    void runStartup({
      bootstrap: bootstrapOnce,
      consumeTunConnectPending: () => useSessionStore.getState().consumeTunConnectPending(),
      session: () => useSessionStore.getState(),
      connect: () => useConnectionStore.getState().connect(),
      alive: () => {
        if (!alive || continued) {
          return false;
        }
        continued = true;
        return true;
      },
      warn: (message) => console.warn(message),
    });
    return () => {
      alive = false;
    };
  }, []);
  return children;
}
