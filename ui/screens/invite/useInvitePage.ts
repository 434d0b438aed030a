// The state of the invitations screen and its actions: load, load more, create the code,
// transfer. Every failure becomes a snackbar message; the page keeps its last content.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import type { CommissionLogItem, InviteSummary } from "../../account";
import { invalidateUserInfo } from "../../services/cache";
import { messageOr } from "../../components/payment/errorText";
import type { InviteApi } from "./inviteApi";
import { chooseInviteCode, hasMoreEntries, logPageSize, type InviteFigures } from "./rules";

export interface InvitePageState extends InviteFigures {
  loading: boolean;
  obtainingCode: boolean;
  transferring: boolean;
  loadingMore: boolean;
  balanceCents: number;
  code: string;
  entries: CommissionLogItem[];
  total: number;
  more: boolean;
  page: number;
}

const initialState: InvitePageState = {
  loading: false,
  obtainingCode: false,
  transferring: false,
  loadingMore: false,
  balanceCents: 0,
  registeredCount: 0,
  commissionRatePercent: 0,
  pendingCommissionCents: 0,
  totalCommissionCents: 0,
  code: "",
  entries: [],
  total: 0,
  more: false,
  page: 1,
};

export const signedOutText = "尚未登录或登录已失效";
const loadFallback = "邀请信息加载失败";

function figuresOf(s: InviteSummary): InviteFigures & { code: string } {
  return {
    code: chooseInviteCode(s.codes),
    registeredCount: s.registeredCount,
    commissionRatePercent: s.commissionRatePercent,
    pendingCommissionCents: s.pendingCommissionCents,
    totalCommissionCents: s.totalCommissionCents,
  };
}

export interface Snack {
  text: string;
  key: number;
}

export function useInvitePage(api: InviteApi, authData: string) {
  const client = useQueryClient();
  const [state, setState] = useState(initialState);
  const [snack, setSnack] = useState<Snack | null>(null);
  const latest = useRef(0);
  // Counts the writes of the code and the figures: a full load that started before the code was
  // created (and so knows no code) must not write its older summary over the new one.
  const figuresWrites = useRef(0);
  const current = useRef(state);
  current.current = state;
  const busy = useRef({ more: false, code: false, transfer: false });

  const say = useCallback((text: string) => setSnack((s) => ({ text, key: (s?.key ?? 0) + 1 })), []);

  const load = useCallback(
    async (showLoading: boolean) => {
      if (authData.trim() === "") {
        say(signedOutText);
        return;
      }
      const id = ++latest.current;
      const figuresSeen = figuresWrites.current;
      const s = current.current;
      if (showLoading || (s.balanceCents === 0 && s.entries.length === 0)) {
        setState((p) => ({ ...p, loading: true }));
      }
      try {
        const [info, invite, logs] = await Promise.all([
          api.userInfo(authData),
          api.invite(authData),
          api.logs(authData, 1, logPageSize).catch(() => ({ items: [], total: 0 })),
        ]);
        if (id !== latest.current) {
          return;
        }
        const newer = figuresWrites.current !== figuresSeen;
        if (!newer) {
          figuresWrites.current += 1;
        }
        setState((p) => ({
          ...p,
          ...(newer ? {} : figuresOf(invite)),
          loading: false,
          balanceCents: info.commissionBalanceCents,
          entries: logs.items,
          total: logs.total,
          more: hasMoreEntries(logs.items.length, logs.total),
          page: 1,
        }));
      } catch (error) {
        if (id !== latest.current) {
          return;
        }
        setState((p) => ({ ...p, loading: false }));
        say(messageOr(error, loadFallback));
      }
    },
    [api, authData, say],
  );

  const loadMore = useCallback(async () => {
    const s = current.current;
    if (busy.current.more || !s.more) {
      return;
    }
    busy.current.more = true;
    setState((p) => ({ ...p, loadingMore: true }));
    const generation = latest.current;
    try {
      const next = await api.logs(authData, s.page + 1, logPageSize);
      if (generation === latest.current) {
        setState((p) => {
          const entries = [...p.entries, ...next.items];
          return {
            ...p,
            entries,
            total: next.total,
            page: p.page + 1,
            more: hasMoreEntries(entries.length, next.total),
          };
        });
      }
    } catch (error) {
      say(messageOr(error, loadFallback));
    } finally {
      busy.current.more = false;
      setState((p) => ({ ...p, loadingMore: false }));
    }
  }, [api, authData, say]);

  const createCode = useCallback(async () => {
    // One code: never a second while one is being made or once one is shown.
    if (busy.current.code || current.current.code !== "") {
      return;
    }
    busy.current.code = true;
    // From here on, only this summary (or a load started after it) may write the code.
    figuresWrites.current += 1;
    setState((p) => ({ ...p, obtainingCode: true }));
    try {
      await api.createCode(authData);
      const invite = await api.invite(authData);
      const figures = figuresOf(invite);
      figuresWrites.current += 1;
      setState((p) => ({ ...p, ...figures }));
      if (figures.code === "") {
        say("生成邀请码失败");
      }
    } catch (error) {
      say(messageOr(error, "生成邀请码失败"));
    } finally {
      busy.current.code = false;
      setState((p) => ({ ...p, obtainingCode: false }));
    }
  }, [api, authData, say]);

  /** Transfers the amount; true when it went through (the sheet then closes). */
  const transfer = useCallback(
    async (amountCents: number): Promise<boolean> => {
      if (busy.current.transfer || amountCents < 1 || amountCents > current.current.balanceCents) {
        return false;
      }
      busy.current.transfer = true;
      setState((p) => ({ ...p, transferring: true }));
      try {
        await api.transfer(authData, amountCents);
      } catch (error) {
        say(messageOr(error, "佣金转入失败"));
        return false;
      } finally {
        busy.current.transfer = false;
        setState((p) => ({ ...p, transferring: false }));
      }
      invalidateUserInfo(authData, client);
      say("佣金已转入余额");
      void load(true);
      return true;
    },
    [api, authData, client, load, say],
  );

  return { state, snack, say, load, loadMore, createCode, transfer };
}
