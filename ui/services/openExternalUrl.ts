// Opens an outside address: inside the host with the system's default browser (the host's opener
// facility), in a plain browser in a new tab that gets neither an opener nor a referrer.
import { invokeRaw, isInsideHost } from "../host/bridge";

export async function openExternalUrl(address: string): Promise<void> {
  const url = address.trim();
  if (url === "") {
    return;
  }
  if (isInsideHost()) {
    try {
      await invokeRaw("plugin:opener|open_url", { url });
    } catch {
      // Nothing is reported when the opener fails.
    }
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
