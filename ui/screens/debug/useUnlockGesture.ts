// The hidden way into the endpoint diagnostics: three taps on the avatar within 3000 ms of each
// other, then the account must be an administrator before the code dialog opens.
import { useCallback, useRef, useState } from "react";
import { isAdminLoggedIn } from "../../account";
import { noTaps, registerTap } from "./rules";

export interface UnlockGesture {
  /** Feed one tap on the avatar. */
  tap: () => void;
  dialogOpen: boolean;
  closeDialog: () => void;
}

export function useUnlockGesture(
  authData: string,
  checkAdmin: (auth: string) => Promise<boolean> = isAdminLoggedIn,
): UnlockGesture {
  const counter = useRef(noTaps);
  const checking = useRef(false);
  const [dialogOpen, setDialogOpen] = useState(false);

  const tap = useCallback(() => {
    const { counter: next, startCheck } = registerTap(counter.current, Date.now(), checking.current);
    counter.current = next;
    if (!startCheck) {
      return;
    }
    checking.current = true;
    checkAdmin(authData)
      .then((admin) => {
        if (admin) {
          setDialogOpen(true);
        }
      })
      .catch(() => {
        // A failed check keeps the dialog closed, silently.
      })
      .finally(() => {
        checking.current = false;
      });
  }, [authData, checkAdmin]);

  const closeDialog = useCallback(() => setDialogOpen(false), []);
  return { tap, dialogOpen, closeDialog };
}
