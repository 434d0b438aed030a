// The ticket calls the support screen makes, as one replaceable object (component tests pass
// their own).
import {
  closeTicket,
  createTicket,
  fetchUserTicketDetail,
  fetchUserTickets,
  replyTicket,
  type TicketDetail,
  type TicketSummary,
} from "../../account";

export interface TicketApi {
  list: (auth: string) => Promise<TicketSummary[]>;
  detail: (auth: string, id: number) => Promise<TicketDetail>;
  create: (auth: string, subject: string, message: string) => Promise<void>;
  reply: (auth: string, id: number, message: string) => Promise<void>;
  close: (auth: string, id: number) => Promise<void>;
}

export const serviceTicketApi: TicketApi = {
  list: fetchUserTickets,
  detail: fetchUserTicketDetail,
  create: (auth, subject, message) => createTicket(auth, subject, message, 1),
  reply: replyTicket,
  close: closeTicket,
};
