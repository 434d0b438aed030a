// The form state of the sign-in and registration screens, shared by both for the whole run so
// that values survive moving between them; back to the initial values after a successful
// sign-in or registration. Not persisted.
import { create } from "zustand";
import type { LoginErrors, LoginField, RegisterErrors, RegisterField } from "./rules";

export interface AuthFormFields {
  loginEmail: string;
  loginPassword: string;
  loginPasswordVisible: boolean;
  loginErrors: LoginErrors;
  loginLoading: boolean;
  registerEmailLocal: string;
  registerDomainIndex: number;
  registerVerificationCode: string;
  registerPassword: string;
  registerConfirmPassword: string;
  registerInviteCode: string;
  registerPasswordVisible: boolean;
  registerConfirmPasswordVisible: boolean;
  registerErrors: RegisterErrors;
  registerLoading: boolean;
  registerSendingCode: boolean;
  /** Time in ms until which no new code can be sent. */
  registerCountdownUntil: number;
}

export const initialAuthForm: AuthFormFields = {
  loginEmail: "",
  loginPassword: "",
  loginPasswordVisible: false,
  loginErrors: {},
  loginLoading: false,
  registerEmailLocal: "",
  registerDomainIndex: 0,
  registerVerificationCode: "",
  registerPassword: "",
  registerConfirmPassword: "",
  registerInviteCode: "",
  registerPasswordVisible: false,
  registerConfirmPasswordVisible: false,
  registerErrors: {},
  registerLoading: false,
  registerSendingCode: false,
  registerCountdownUntil: 0,
};

function without<K extends string>(
  errors: Partial<Record<K, string>>,
  keys: K[],
): Partial<Record<K, string>> {
  if (!keys.some((key) => key in errors)) return errors;
  const next = { ...errors };
  for (const key of keys) delete next[key];
  return next;
}

export interface AuthFormActions {
  set: (patch: Partial<AuthFormFields>) => void;
  /** Sets a sign-in input and clears that field's error. */
  setLoginInput: (field: LoginField, value: string) => void;
  setRegisterEmailLocal: (value: string) => void;
  setRegisterDomainIndex: (index: number) => void;
  setRegisterCode: (value: string) => void;
  setRegisterPassword: (value: string) => void;
  setRegisterConfirmPassword: (value: string) => void;
  setRegisterInviteCode: (value: string) => void;
  reset: () => void;
}

export const useAuthForm = create<AuthFormFields & AuthFormActions>()((set) => ({
  ...initialAuthForm,
  set: (patch) => set(patch),
  setLoginInput: (field, value) =>
    set((s) => ({
      [field === "email" ? "loginEmail" : "loginPassword"]: value,
      loginErrors: without(s.loginErrors, [field]),
    })),
  setRegisterEmailLocal: (value) =>
    set((s) => ({ registerEmailLocal: value, registerErrors: without(s.registerErrors, ["email"]) })),
  setRegisterDomainIndex: (index) =>
    set((s) => ({ registerDomainIndex: index, registerErrors: without(s.registerErrors, ["email"]) })),
  setRegisterCode: (value) =>
    set((s) => ({
      registerVerificationCode: value,
      registerErrors: without<RegisterField>(s.registerErrors, ["verificationCode"]),
    })),
  setRegisterPassword: (value) =>
    set((s) => ({
      registerPassword: value,
      registerErrors: without<RegisterField>(s.registerErrors, ["password", "confirmPassword"]),
    })),
  setRegisterConfirmPassword: (value) =>
    set((s) => ({
      registerConfirmPassword: value,
      registerErrors: without<RegisterField>(s.registerErrors, ["confirmPassword"]),
    })),
  setRegisterInviteCode: (value) => set({ registerInviteCode: value }),
  reset: () => set(initialAuthForm),
}));
