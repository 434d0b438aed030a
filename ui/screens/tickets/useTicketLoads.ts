// Loading the ticket list and a ticket's detail. Only the newest request's answer is used; a
// refused session is remembered so that "重试" can sign out instead of loading again.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { isSessionLost, type TicketDetail, type TicketSummary } from "../../account";
import { accountQueries } from "../../services/accountQueries";
import { messageOr } from "../../components/payment/errorText";
import { signInFirstText } from "./rules";
import type { TicketApi } from "./ticketApi";

export interface LoadState<T> {
  data: T | null;
  loading: boolean;
  error: string | null;
  authError: boolean;
}

function initial<T>(): LoadState<T> {
  return { data: null, loading: false, error: null, authError: false };
}

/**
 * Runs `fetch`, keeping only the newest answer. `load` always asks for what is on screen now
 * (the newest `fetch`), also when it is called from an older render, so a reply that finishes
 * after the user opened another ticket can never load the first ticket into the second's view.
 */
function useLatestLoad<T>(fetch: () => Promise<T> | null, fallback: string, onData?: (data: T) => void) {
  const [state, setState] = useState<LoadState<T>>(initial);
  const latest = useRef(0);
  const current = useRef({ fetch, onData });
  useLayoutEffect(() => {
    current.current = { fetch, onData };
  });
  const load = useCallback((): Promise<void> => {
    const id = ++latest.current;
    const pending = current.current.fetch();
    if (pending === null) {
      setState((s) => ({ ...s, loading: false, error: signInFirstText, authError: true }));
      return Promise.resolve();
    }
    setState((s) => ({ ...s, loading: true, error: null, authError: false }));
    return pending.then(
      (data) => {
        if (id === latest.current) {
          setState({ data, loading: false, error: null, authError: false });
          current.current.onData?.(data);
        }
      },
      (error: unknown) => {
        if (id === latest.current) {
          setState((s) => ({
            ...s,
            loading: false,
            error: messageOr(error, fallback),
            authError: isSessionLost(error),
          }));
        }
      },
    );
  }, [fallback]);
  const clear = useCallback(() => {
    latest.current += 1;
    setState(initial);
  }, []);
  return { state, load, clear };
}

export function useTicketList(api: TicketApi, authData: string) {
  const client = useQueryClient();
  const fetch = useCallback(() => (authData.trim() === "" ? null : api.list(authData)), [api, authData]);
  // The profile tab's badge reads the same list: keep its cached copy current.
  const onData = useCallback(
    (tickets: TicketSummary[]) => client.setQueryData(accountQueries.userTickets(authData).queryKey, tickets),
    [client, authData],
  );
  return useLatestLoad(fetch, "工单加载失败", onData);
}

export function useTicketDetail(api: TicketApi, authData: string, id: number | null) {
  const fetch = useCallback(
    () => (authData.trim() === "" || id === null || id <= 0 ? null : api.detail(authData, id)),
    [api, authData, id],
  );
  return useLatestLoad<TicketDetail>(fetch, "工单详情加载失败");
}
