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
