// The account calls of the invitations screen, as one replaceable object (component tests pass
// their own).
import {
  createInviteCode,
  fetchInvite,
  fetchInviteCommissionLogs,
  getUserInfo,
  transferCommission,
  type CommissionLogPage,
  type InviteSummary,
  type UserInfo,
} from "../../account";

export interface InviteApi {
  userInfo: (auth: string) => Promise<UserInfo>;
  invite: (auth: string) => Promise<InviteSummary>;
  createCode: (auth: string) => Promise<void>;
  logs: (auth: string, page: number, pageSize: number) => Promise<CommissionLogPage>;
  transfer: (auth: string, amountCents: number) => Promise<void>;
}

export const serviceInviteApi: InviteApi = {
  userInfo: getUserInfo,
  invite: fetchInvite,
  createCode: createInviteCode,
  logs: fetchInviteCommissionLogs,
  transfer: transferCommission,
};
