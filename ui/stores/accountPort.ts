// What the stores and the app shell need of the account client: sign-in and registration, the
// application version, and the endpoint cache that start-up loads and refreshes.
//
// STAND-IN: until the account client (ui/account) is connected, `accountPort` below says so on
// every call. Connecting it is this one object:
//   import { login, register, fetchAppVersion, loadApiEndpoints, refreshApiEndpoints } from "../account";
//   export const accountPort: AccountPort = { login, register, fetchAppVersion, loadApiEndpoints, refreshApiEndpoints };
// (and, once at start-up, `setEndpointSettingsStore(getSettingsStore())` so the endpoint cache
// lives in the settings store).

/** The sign-in result: the client token and the auth data. */
export interface AuthResult {
  token: string;
  authData: string;
}

/** The application version record for this platform. */
export interface AppVersion {
  version: string;
  downloadUrl: string;
}

export interface AccountPort {
  login: (email: string, password: string) => Promise<AuthResult>;
  register: (email: string, password: string, emailCode: string, inviteCode: string) => Promise<AuthResult>;
  fetchAppVersion: (clientToken: string) => Promise<AppVersion>;
  /** Reads the persisted endpoint list into memory. */
  loadApiEndpoints: () => Promise<void>;
  /** Fetches the endpoint list from the mirrors; true when one answered. */
  refreshApiEndpoints: () => Promise<boolean>;
}

const notConnected = "账号服务尚未接入";

export const accountPort: AccountPort = {
  login: () => Promise.reject(new Error(notConnected)),
  register: () => Promise.reject(new Error(notConnected)),
  fetchAppVersion: () => Promise.resolve({ version: "", downloadUrl: "" }),
  loadApiEndpoints: () => Promise.resolve(),
  refreshApiEndpoints: () => Promise.resolve(false),
};
