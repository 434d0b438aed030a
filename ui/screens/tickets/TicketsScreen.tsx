// "/tickets": the support chat. The list view and the detail view replace each other inside the
// one route.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useSignOut } from "../../app/signOut";
import { PassportApiError, type TicketSummary } from "../../account";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ScreenFrame } from "../../components/Layout";
import { DetachedNoticeLine } from "../../components/NoticeLine";
import { useNotice } from "../../components/useNotice";
import { useSessionStore } from "../../stores/session";
import { CreateTicketSheet } from "./CreateTicketSheet";
import { messageOr } from "../../components/payment/errorText";
import { signInFirstText } from "./rules";
import { serviceTicketApi, type TicketApi } from "./ticketApi";
import { TicketDetailView } from "./TicketDetailView";
import { TicketListView } from "./TicketListView";
import { useTicketDetail, useTicketList } from "./useTicketLoads";

const noticeMs = 2200;
const sheetErrorMs = 3500;

export function TicketsScreen({ api = serviceTicketApi }: { api?: TicketApi } = {}) {
  const navigate = useNavigate();
  const authData = useSessionStore((s) => s.authData);
  const signOut = useSignOut();
  const [opened, setOpened] = useState<{ id: number; subject: string } | null>(null);
  const list = useTicketList(api, authData);
  const detail = useTicketDetail(api, authData, opened?.id ?? null);
  const notice = useNotice(noticeMs);
  const sheetNotice = useNotice(sheetErrorMs);
  const [createOpen, setCreateOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  // The ticket a reply is being sent to, or being closed: each belongs to its own ticket, so a
  // slow answer for one ticket neither shows "正在发送" on another nor reloads it.
  const [sendingFor, setSendingFor] = useState<number | null>(null);
  const [closeOpen, setCloseOpen] = useState(false);
  const [closingFor, setClosingFor] = useState<number | null>(null);
  const openedId = useRef<number | null>(null);
  openedId.current = opened?.id ?? null;
  const sending = opened !== null && sendingFor === opened.id;
  const closing = opened !== null && closingFor === opened.id;
  const stillOpen = (id: number) => openedId.current === id;
  const done = (id: number) => (current: number | null) => (current === id ? null : current);

  const { load: loadList } = list;
  const { load: loadDetail, clear: clearDetail } = detail;
  // The list loads whenever the list view shows; a detail whenever its view opens.
  useEffect(() => {
    if (opened === null) {
      void loadList();
    } else {
      void loadDetail();
    }
  }, [opened, authData, loadList, loadDetail]);

  const retry = (authError: boolean, load: () => Promise<void>) => {
    if (authError) {
      void signOut();
    } else {
      void load();
    }
  };

  const openTicket = (t: TicketSummary) => setOpened({ id: t.id, subject: t.subject });
  const backToList = () => {
    clearDetail();
    setCloseOpen(false);
    setOpened(null);
  };

  const create = (title: string, content: string) => {
    if (authData.trim() === "") {
      sheetNotice.show(signInFirstText, "error");
      return;
    }
    setCreating(true);
    api.create(authData, title, content).then(
      () => {
        setCreating(false);
        void loadList();
        setCreateOpen(false);
        notice.show("您的问题已提交");
      },
      (error: unknown) => {
        setCreating(false);
        const empty = error instanceof PassportApiError && error.message.trim() === "";
        sheetNotice.show(empty ? "聊天提交失败" : messageOr(error, "工单提交失败"), "error");
      },
    );
  };

  const send = (text: string) => {
    if (opened === null || sending) {
      return;
    }
    const id = opened.id;
    setSendingFor(id);
    api.reply(authData, id, text).then(
      () => {
        setSendingFor(done(id));
        if (stillOpen(id)) {
          void loadDetail();
        }
      },
      (error: unknown) => {
        setSendingFor(done(id));
        notice.show(messageOr(error, "回复发送失败"), "error");
      },
    );
  };

  const closeTicket = () => {
    if (opened === null || closing) {
      return;
    }
    const id = opened.id;
    setClosingFor(id);
    api.close(authData, id).then(
      () => {
        setClosingFor(done(id));
        if (stillOpen(id)) {
          void loadDetail();
          setCloseOpen(false);
        }
        notice.show("工单已完结");
      },
      (error: unknown) => {
        setClosingFor(done(id));
        notice.show(messageOr(error, "工单完结失败"), "error");
      },
    );
  };

  return (
    <ScreenFrame>
      {opened === null ? (
        <TicketListView
          list={list.state}
          now={new Date()}
          onBack={() => void navigate("/", { state: { tab: "profile" } })}
          onRetry={() => retry(list.state.authError, loadList)}
          onRefresh={() => void loadList()}
          onCreate={() => {
            sheetNotice.clear();
            setCreateOpen(true);
          }}
          onOpen={openTicket}
        />
      ) : (
        <TicketDetailView
          detail={detail.state}
          subject={opened.subject}
          sending={sending}
          onBack={backToList}
          onRetry={() => retry(detail.state.authError, loadDetail)}
          onRefresh={() => void loadDetail()}
          onSend={send}
          onCloseTicket={() => setCloseOpen(true)}
        />
      )}
      <CreateTicketSheet
        open={createOpen}
        creating={creating}
        notice={sheetNotice.notice}
        onClose={() => !creating && setCreateOpen(false)}
        onSubmit={create}
      />
      <ConfirmDialog
        open={closeOpen}
        title="确认完结工单？"
        text="完结后将无法继续回复，确定要完结此工单吗？"
        cancelLabel="取消"
        confirmLabel="确认完结"
        busy={closing}
        busyLabel="正在完结工单"
        onCancel={() => !closing && setCloseOpen(false)}
        onConfirm={closeTicket}
      />
      <DetachedNoticeLine notice={notice.notice} />
    </ScreenFrame>
  );
}
