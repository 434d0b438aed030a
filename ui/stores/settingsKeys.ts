// The keys of the settings store and how stored values are read back.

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
export function readText(value: unknown): string {
  if (value === undefined || value === null) {
    return "";
  }
  if (typeof value === "string") {
    return value;
  }
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") {
    return String(value);
  }
  return JSON.stringify(value);
}
