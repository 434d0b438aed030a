// A refused session on the account reads ends it: when "userInfo" or "subscribe" fails with 401
// or 403, disconnect if connected, sign out and go to sign-in.
import { useEffect, useRef } from "react";
import { isSessionLost } from "../../account";
import { useSignOut } from "./signOut";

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
