// What the stores and the app shell need of the account client: sign-in and registration, the
// application version, and the endpoint cache that start-up loads and refreshes. The endpoint
// cache lives in the page's settings store.
import {
  fetchAppVersion,
  loadApiEndpoints,
  login,
  refreshApiEndpoints,
  register,
  setEndpointSettingsStore,
  type AppVersion,
  type AuthResult,
} from "../account";
import { getSettingsStore } from "./settingsStore";

export type { AppVersion, AuthResult };

export interface AccountPort {
  login: (email: string, password: string) => Promise<AuthResult>;
  register: (email: string, password: string, emailCode: string, inviteCode: string) => Promise<AuthResult>;
  fetchAppVersion: (clientToken: string) => Promise<AppVersion>;
  /** Reads the persisted endpoint list into memory. */
  loadApiEndpoints: () => Promise<void>;
  /** Fetches the endpoint list from the mirrors; true when one answered. */
  refreshApiEndpoints: () => Promise<boolean>;
}

// The settings store is chosen on first use (host or browser), so it is looked up per call.
setEndpointSettingsStore({
  get: (key) => getSettingsStore().get(key),
  set: (key, value) => getSettingsStore().set(key, value),
  save: () => getSettingsStore().save(),
});

export const accountPort: AccountPort = {
  login,
  register,
  fetchAppVersion,
  loadApiEndpoints,
  refreshApiEndpoints,
};
