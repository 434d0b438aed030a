// The password form of the account settings. It lives for the run of the app, so what was typed
// survives leaving the screen until a change succeeds; but it belongs to the session it was typed
// in: sign-out, and any change of session (another account signed in), empties it.
import { create } from "zustand";
import { useSessionStore } from "../../stores/session";
import { errorsAfterEdit, validatePasswordChange, type PasswordErrors, type PasswordField } from "./rules";

export interface PasswordFormState {
  values: Record<PasswordField, string>;
  shown: Record<PasswordField, boolean>;
  errors: PasswordErrors;
  submitting: boolean;
  edit: (field: PasswordField, value: string) => void;
  toggleShown: (field: PasswordField) => void;
}

const emptyValues = { currentPassword: "", newPassword: "", confirmPassword: "" };
const hidden = { currentPassword: false, newPassword: false, confirmPassword: false };

export const usePasswordForm = create<PasswordFormState>()((set) => ({
  values: emptyValues,
  shown: hidden,
  errors: {},
  submitting: false,
  edit: (field, value) =>
    set((s) => ({ values: { ...s.values, [field]: value }, errors: errorsAfterEdit(s.errors, field) })),
  toggleShown: (field) => set((s) => ({ shown: { ...s.shown, [field]: !s.shown[field] } })),
}));

/** Back to an empty form (tests, and after a successful change). */
export function resetPasswordForm(): void {
  usePasswordForm.setState({ values: emptyValues, shown: hidden, errors: {}, submitting: false });
}

// Passwords typed for one session never reach the next one.
useSessionStore.subscribe((state, before) => {
  if (state.authData !== before.authData || state.loggedIn !== before.loggedIn) {
    resetPasswordForm();
  }
});

export interface PasswordChangeDeps {
  authData: () => string;
  changePassword: (auth: string, oldPassword: string, newPassword: string) => Promise<void>;
  notify: (text: string, tone: "status" | "error") => void;
  /** After a successful change. */
  done: () => void;
  /** The text of a failed change. */
  errorText: (error: unknown) => string;
}

export const signedOutText = "尚未登录或登录已失效";

/** Submits the form: validates, then changes the password; ignored while a change runs. */
export async function submitPasswordChange(deps: PasswordChangeDeps): Promise<void> {
  const form = usePasswordForm.getState();
  if (form.submitting) {
    return;
  }
  const errors = validatePasswordChange(form.values);
  if (Object.keys(errors).length > 0) {
    usePasswordForm.setState({ errors });
    return;
  }
  usePasswordForm.setState({ submitting: true });
  const auth = deps.authData();
  if (auth.trim() === "") {
    usePasswordForm.setState({ submitting: false });
    deps.notify(signedOutText, "error");
    return;
  }
  try {
    await deps.changePassword(auth, form.values.currentPassword, form.values.newPassword);
  } catch (error) {
    usePasswordForm.setState({ submitting: false });
    deps.notify(deps.errorText(error), "error");
    return;
  }
  resetPasswordForm();
  deps.notify("密码已更新", "status");
  deps.done();
}
