// The keys of the settings store and how stored values are read back.
import { storedText } from "../core/json";

export const settingsKeys = {
  loggedIn: "accountLoggedIn",
  authData: "accountAuthData",
  clientToken: "accountClientToken",
  selectedLine: "boardSelectedUserServerJson",
  clashGlobal: "boardClashGlobal",
  tunMode: "boardTunMode",
  tunConnectPending: "tunConnectPending",
  lastInstallId: "appLastInstallId",
} as const;

/** A flag: false when absent, null, false, 0 or empty text; true for anything else. */
export function readFlag(value: unknown): boolean {
  return !(value === undefined || value === null || value === false || value === 0 || value === "");
}

/** A text: the string form of the value, empty when absent (or null). */
export const readText: (value: unknown) => string = storedText;
