/// <reference types="vite/client" />

// Build-time settings of the account client, read from the environment when the UI is built
// (`VITE_*` variables, or a `.env` file beside `ui/index.html`). See buildSettings.ts.
interface ImportMetaEnv {
  /** Base URL of the account service API, an HTTPS origin such as "https://api.example.com". */
  readonly VITE_API_BASE_URL?: string;
  /** Comma-separated URLs of the remote endpoint configuration files ("config.json"). */
  readonly VITE_ENDPOINT_MIRROR_URLS?: string;
  /** Used instead of VITE_ENDPOINT_MIRROR_URLS when that one yields no URL. */
  readonly VITE_FALLBACK_ENDPOINT_MIRROR_URLS?: string;
  /** The 8-digit code that opens the endpoint diagnostics screen; empty keeps it closed. */
  readonly VITE_DEBUG_ACCESS_CODE?: string;
}
