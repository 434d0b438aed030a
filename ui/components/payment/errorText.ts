// The text of a failed account call on the screens that show the service's message (payments,
// tickets, invitations, traffic): the service's own message when the error is the account
// client's and reads as meant for the user, else the fixed text of the action. A relay text
// ("connect_failed: …") or a bare "HTTP 502" wrapped as the client's error is never shown.
import { PassportApiError } from "../../account";
import { readableErrorText } from "../../services/errorText";

export function messageOr(error: unknown, fallback: string): string {
  return error instanceof PassportApiError ? readableErrorText(error, fallback) : fallback;
}
