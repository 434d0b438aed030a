// The page's `SessionStore`, wired to the settings store, the account client, the connection
// store, the query cache and the host.
import { webViewPlatform } from "../core/config/platform";
import { invoke, isInsideHost } from "../host/bridge";
import { removeSessionQueries } from "../services/cache";
import { accountPort } from "./accountPort";
import { resetConnectionState, stopEngineAndProxy } from "./connectionStore";
import { createSessionStore } from "./sessionStore";
import { getSettingsStore } from "./settingsStore";

export const useSessionStore = createSessionStore({
  settings: getSettingsStore,
  account: accountPort,
  endpoints: accountPort,
  connection: { stopEngineAndProxy, resetConnectionState },
  removeSessionQueries: () => removeSessionQueries(),
  host: {
    insideHost: isInsideHost,
    readInstallId: () => invoke("read_install_id"),
    isElevated: () => invoke("is_elevated"),
    platform: webViewPlatform,
  },
});
