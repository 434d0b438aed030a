// The error of failed account calls, the service's error texts, the envelope check and
// the classification that decides whether failover may be tried.

export class PassportApiError extends Error {
  /** The HTTP status, set only when the service answered outside 200-299. */
  declare readonly httpCode?: number;

  constructor(message: string, httpCode?: number) {
    super(message);
    this.name = "PassportApiError";
    if (httpCode !== undefined) {
      this.httpCode = httpCode;
    }
  }
}

function trimmedField(object: Record<string, unknown>, key: string): string {
  const value = object[key];
  if (typeof value === "string") {
    return value.trim();
  }
  return typeof value === "number" || typeof value === "boolean" ? String(value) : "";
}

function messageOfBody(object: Record<string, unknown>): string {
  return trimmedField(object, "message") || trimmedField(object, "msg");
}

function asObject(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

/** The service's error text in a body ("message", else "msg", trimmed), or null. */
export function bodyErrorText(body: string): string | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  const object = asObject(parsed);
  const text = object ? messageOfBody(object) : "";
  return text === "" ? null : text;
}

/**
 * The envelope check of a 2xx body. A blank body passes. A body that is not JSON throws the
 * parser's error. "status" 0 or "success" false throws a PassportApiError without httpCode.
 */
export function checkEnvelope(body: string): void {
  if (body.trim() === "") {
    return;
  }
  const object = asObject(JSON.parse(body));
  if (object && (object.status === 0 || object.success === false)) {
    throw new PassportApiError(messageOfBody(object) || "error");
  }
}

/** The text of any thrown value: a string, an error's message, an object's "message", or its string form. */
export function errorText(error: unknown): string {
  if (typeof error === "string") {
    return error;
  }
  if (error instanceof Error) {
    return error.message;
  }
  const object = asObject(error);
  if (object && "message" in object) {
    const message = object.message;
    return typeof message === "string" ? message : (JSON.stringify(message) ?? "");
  }
  try {
    return String(error);
  } catch {
    return "";
  }
}

const networkFailureText = /connect_failed|timed?\s*out|connection|network|failed to fetch|dns|resolve/i;

/**
 * True when failover may be tried. Never for a PassportApiError (HTTP status, envelope) nor for
 * an unreadable body: the parser's message quotes the body, whose words must not count.
 */
export function isNetworkFailure(error: unknown): boolean {
  if (error instanceof PassportApiError || error instanceof SyntaxError) {
    return false;
  }
  return networkFailureText.test(errorText(error));
}

/** Shown for a call that no endpoint answered (refused, reset, timed out, cut off, too large). */
export const NETWORK_FAILURE_MESSAGE = "网络连接失败，请检查网络后重试";
/** Shown for an answer whose body cannot be read (not JSON, cut short). */
export const UNREADABLE_ANSWER_MESSAGE = "服务器返回的数据无法识别，请稍后重试";

/**
 * The text to show for a failed account call: the service's own message (or "HTTP " and the
 * status) of a PassportApiError, a fixed text for a transport failure or an unreadable answer,
 * else `fallback`. Never an exception's own text: a parser's message quotes the body, a
 * transport's names library internals.
 */
export function accountErrorMessage(error: unknown, fallback: string): string {
  if (error instanceof PassportApiError) {
    return error.message.trim() !== "" ? error.message : fallback;
  }
  if (error instanceof SyntaxError) {
    return UNREADABLE_ANSWER_MESSAGE;
  }
  if (isNetworkFailure(error)) {
    return NETWORK_FAILURE_MESSAGE;
  }
  return fallback;
}

/** The same failure with a text fit to show (`accountErrorMessage`); the original is its cause. */
export function readableAccountError(error: unknown, fallback: string): Error {
  const message = accountErrorMessage(error, fallback);
  if (error instanceof Error && error.message === message) {
    return error;
  }
  return new Error(message, { cause: error });
}

/**
 * Whether a failure means the session is gone (the service refused the credentials: HTTP 401 or
 * 403). Nothing else signs the user out: a network failure, a 5xx or an unreadable answer is
 * only shown.
 */
export function isSessionLost(error: unknown): boolean {
  return error instanceof PassportApiError && (error.httpCode === 401 || error.httpCode === 403);
}
