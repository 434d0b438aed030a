// The text of a failed account call on the payment screens: the service's own message when the
// error is the account client's, else the fixed text of the action.
import { PassportApiError } from "../../account";

export function messageOr(error: unknown, fallback: string): string {
  if (error instanceof PassportApiError) {
    const text = error.message.trim();
    return text === "" ? fallback : text;
  }
  return fallback;
}
