// The account service client: endpoint discovery, the request transport and the API.

export * from "./api";
export * from "./records";
export { apiRequest, type ApiRequestOptions, type TransportResult } from "./apiRequest";
export {
  NETWORK_FAILURE_MESSAGE,
  PassportApiError,
  UNREADABLE_ANSWER_MESSAGE,
  accountErrorMessage,
  isNetworkFailure,
  isSessionLost,
  readableAccountError,
} from "./errors";
export { authHeaders, clientUserAgent, jsonHeaders } from "./headers";
export {
  advanceApiEndpointIp,
  apiDirectList,
  apiEndpointIps,
  apiEndpointSnapshot,
  currentApiEndpointIp,
  loadApiEndpoints,
  refreshApiEndpoints,
  refreshApiEndpointsThrottled,
  serviceHostNames,
  type ApiEndpointSnapshot,
  type ThrottledRefreshResult,
} from "./endpoints";
export { setEndpointSettingsStore, type EndpointSettingsStore } from "./endpointPersistence";
export { buildSettings, isDebugAccessCode } from "./buildSettings";
