// The update check: the service's version record for this platform against this build.
import { useQuery } from "@tanstack/react-query";
import { credentialQueryOptions } from "../services/queryClient";
import { appVersion, isNewerVersion } from "../services/version";
import { accountPort, type AppVersion } from "../stores/accountPort";
import { useSessionStore } from "../stores/session";

/** The update to offer, or null: both fields set and the version newer than this build. */
export function availableUpdate(record: AppVersion | null | undefined): AppVersion | null {
  const version = record?.version.trim() ?? "";
  const downloadUrl = record?.downloadUrl.trim() ?? "";
  if (version === "" || downloadUrl === "" || !isNewerVersion(version, appVersion)) {
    return null;
  }
  return { version, downloadUrl };
}

/** The "appVersion" read, enabled once the session has a client token. */
export function useAppVersionRecord(
  fetchAppVersion: (clientToken: string) => Promise<AppVersion> = (token) =>
    accountPort.fetchAppVersion(token),
): AppVersion | undefined {
  const clientToken = useSessionStore((s) => s.clientToken);
  return useQuery(credentialQueryOptions("appVersion", clientToken, fetchAppVersion)).data;
}
