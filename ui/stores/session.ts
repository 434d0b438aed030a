// The page's `SessionStore`, wired to the settings store, the account client, the connection
// store, the query cache and the host; and the session values the connection store reads.
import { webViewPlatform } from "../core/config/platform";
import { invoke, isInsideHost } from "../host/bridge";
import { removeSessionQueries } from "../services/cache";
import { accountPort } from "./accountPort";
import { attachConnectionSession, resetConnectionState, stopEngineAndProxy } from "./connectionStore";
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

attachConnectionSession({
  values: () => {
    const s = useSessionStore.getState();
    return {
      clientToken: s.clientToken,
      selectedLineJson: s.selectedLineJson,
      clashGlobal: s.clashGlobal,
      tunMode: s.tunMode,
    };
  },
  authData: () => useSessionStore.getState().authData,
  setSelectedLineJson: (text) => useSessionStore.getState().setSelectedLineJson(text),
  setClashGlobal: (value) => useSessionStore.getState().setClashGlobal(value),
  setTunMode: (value) => useSessionStore.getState().setTunMode(value),
});
