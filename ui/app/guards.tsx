// Route guards. Until the session store has finished start-up they render nothing (the window
// shows only the page background).
import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { useSessionStore } from "../stores/session";

/** Screens of a signed-in user; others go to "/login". */
export function RequireSignedIn({ children }: { children: ReactNode }) {
  const hydrated = useSessionStore((s) => s.hydrated);
  const loggedIn = useSessionStore((s) => s.loggedIn);
  if (!hydrated) {
    return null;
  }
  return loggedIn ? children : <Navigate to="/login" replace />;
}

/** Sign-in and registration; a signed-in user goes to the connection tab of "/". */
export function GuestOnly({ children }: { children: ReactNode }) {
  const hydrated = useSessionStore((s) => s.hydrated);
  const loggedIn = useSessionStore((s) => s.loggedIn);
  if (!hydrated) {
    return null;
  }
  return loggedIn ? <Navigate to="/" replace state={{ tab: "home" }} /> : children;
}
