// @vitest-environment jsdom
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { PassportApiError, type TicketDetail, type TicketSummary } from "../../account";
import { useToastStore } from "../../services/toast";
import { useConnectionStore } from "../../stores/connectionStore";
import { useSessionStore } from "../../stores/session";
import { TestProviders } from "../../../tests/ui/providers";
import type { TicketApi } from "./ticketApi";
import { TicketsScreen } from "./TicketsScreen";

const today = (h: number, m: number) => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), h, m).getTime();
};

/** A small service: tickets with their messages, changed by the calls like the real one. */
function fakeService() {
  const tickets: TicketDetail[] = [
    {
      id: 1,
      subject: "日本线路慢",
      level: 1,
      status: 0,
      replyStatus: 1,
      createdAtMillis: today(8, 0),
      updatedAtMillis: today(9, 5),
      messages: [
        { id: 1, message: "晚上很慢", isMe: true, createdAtMillis: today(8, 0) },
        { id: 2, message: "已调整，请再试", isMe: false, createdAtMillis: today(9, 5) },
      ],
    },
    {
      id: 2,
      subject: "",
      level: 1,
      status: 1,
      replyStatus: 0,
      createdAtMillis: today(7, 0),
      updatedAtMillis: today(7, 30),
      messages: [],
    },
  ];
  const summary = ({ messages: _m, ...rest }: TicketDetail): TicketSummary => rest;
  const find = (id: number) => {
    const t = tickets.find((x) => x.id === id);
    if (!t) throw new PassportApiError("工单不存在", 404);
    return t;
  };
  const api = {
    list: vi.fn(() => Promise.resolve(tickets.map(summary))),
    detail: vi.fn((_auth: string, id: number) => Promise.resolve(structuredClone(find(id)))),
    create: vi.fn((_auth: string, subject: string, message: string) => {
      tickets.unshift({
        id: 3,
        subject,
        level: 1,
        status: 0,
        replyStatus: 0,
        createdAtMillis: today(10, 0),
        updatedAtMillis: today(10, 0),
        messages: [{ id: 9, message, isMe: true, createdAtMillis: today(10, 0) }],
      });
      return Promise.resolve();
    }),
    reply: vi.fn((_auth: string, id: number, message: string) => {
      find(id).messages.push({ id: 10, message, isMe: true, createdAtMillis: today(10, 1) });
      return Promise.resolve();
    }),
    close: vi.fn((_auth: string, id: number) => {
      find(id).status = 1;
      return Promise.resolve();
    }),
  } satisfies TicketApi;
  return { api, tickets };
}

const logout = vi.fn(() => Promise.resolve());
const user = userEvent.setup({ delay: null });

function renderScreen(api: TicketApi) {
  return render(
    <TestProviders>
      <MemoryRouter>
        <TicketsScreen api={api} />
      </MemoryRouter>
    </TestProviders>,
  );
}

beforeEach(() => {
  vi.clearAllMocks();
  useSessionStore.setState({ hydrated: true, loggedIn: true, authData: "auth-1", logout });
});

// Whole-screen flows with MUI transitions: slower than the default allows on a busy machine.
describe("the support screen", { timeout: 20_000 }, () => {
  it("answers and closes an open ticket, after which a new one can be started", async () => {
    const { api } = fakeService();
    renderScreen(api);
    const card = await screen.findByRole("button", { name: "日本线路慢，进行中，最后回复 今天 09:05" });
    expect(screen.getByRole("button", { name: "查询，已完结，最后回复 今天 07:30" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "新增聊天" })).not.toBeInTheDocument();

    await user.click(card);
    const messages = await screen.findByRole("list", { name: "工单消息" });
    expect(within(messages).getByText("客服 · 09:05")).toBeInTheDocument();
    expect(within(messages).getByText("我 · 08:00")).toBeInTheDocument();

    await user.type(screen.getByRole("textbox", { name: "输入消息" }), "好了，谢谢{Enter}");
    expect(api.reply).toHaveBeenCalledWith("auth-1", 1, "好了，谢谢");
    expect(await within(messages).findByText("好了，谢谢")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "完结" }));
    const dialog = screen.getByRole("dialog", { name: "确认完结工单？" });
    await user.click(within(dialog).getByRole("button", { name: "确认完结" }));
    expect(api.close).toHaveBeenCalledWith("auth-1", 1);
    expect(await screen.findByText("工单已完结，无法继续回复")).toBeInTheDocument();
    expect(screen.getByText("工单已完结")).toHaveAttribute("role", "status");
    expect(screen.queryByRole("textbox", { name: "输入消息" })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "完结" })).not.toBeInTheDocument();

    await user.click(await screen.findByRole("button", { name: "返回" }));
    expect(await screen.findByRole("button", { name: "新增聊天" })).toBeInTheDocument();
    expect(api.list).toHaveBeenCalledTimes(2);
  });

  it("checks a new ticket before submitting it", async () => {
    const { api, tickets } = fakeService();
    tickets[0]!.status = 1;
    renderScreen(api);
    await user.click(await screen.findByRole("button", { name: "新增聊天" }));
    const sheet = screen.getByRole("dialog", { name: "新增聊天" });
    await user.type(within(sheet).getByRole("textbox", { name: "标题" }), "无法连接");
    await user.click(within(sheet).getByRole("button", { name: "提交" }));
    expect(within(sheet).getByText("请填写查询内容")).toBeInTheDocument();
    expect(within(sheet).getByRole("textbox", { name: "查询内容" })).toHaveFocus();
    expect(api.create).not.toHaveBeenCalled();

    await user.click(within(sheet).getByRole("textbox", { name: "查询内容" }));
    await user.paste(" 版本 6.1.3，今早开始 ");
    await user.click(within(sheet).getByRole("button", { name: "提交" }));
    expect(api.create).toHaveBeenCalledWith("auth-1", "无法连接", "版本 6.1.3，今早开始");
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "新增聊天" })).not.toBeInTheDocument());
    expect(screen.getByText("您的问题已提交")).toHaveAttribute("role", "status");
    expect(await screen.findByRole("button", { name: /^无法连接，进行中/ })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "新增聊天" })).not.toBeInTheDocument();
  });

  it("keeps the sheet open with an alert when the service refuses the ticket", async () => {
    const { api, tickets } = fakeService();
    tickets[0]!.status = 1;
    api.create.mockRejectedValueOnce(new PassportApiError("存在未关闭的工单"));
    renderScreen(api);
    await user.click(await screen.findByRole("button", { name: "新增聊天" }));
    const sheet = screen.getByRole("dialog", { name: "新增聊天" });
    await user.type(within(sheet).getByRole("textbox", { name: "标题" }), "标题");
    await user.click(within(sheet).getByRole("textbox", { name: "查询内容" }));
    await user.paste("内容");
    await user.click(within(sheet).getByRole("button", { name: "提交" }));
    expect(await within(sheet).findByRole("alert")).toHaveTextContent("存在未关闭的工单");
    expect(within(sheet).getByRole("textbox", { name: "标题" })).toHaveValue("标题");
  });

  it("shows a refused session's message, and its retry signs out", async () => {
    const { api } = fakeService();
    api.detail.mockRejectedValue(new PassportApiError("登录已过期，请重新登录", 401));
    renderScreen(api);
    await user.click(await screen.findByRole("button", { name: /^日本线路慢/ }));
    expect(await screen.findByText("登录已过期，请重新登录")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "重试" }));
    expect(logout).toHaveBeenCalledTimes(1);
    expect(api.detail).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["ends a running connection first", true, null, ["disconnect", "logout"], null],
    [
      "tells of a failed sign-out",
      false,
      new Error("store write failed"),
      ["logout"],
      "退出登录失败，请稍后重试",
    ],
  ])(
    "signs out the one way on a refused session's retry: %s",
    async (_what, running, failure, order, toast) => {
      const calls: string[] = [];
      useConnectionStore.setState({
        running,
        connecting: false,
        disconnect: () => {
          calls.push("disconnect");
          return Promise.resolve();
        },
      });
      useSessionStore.setState({
        logout: () => {
          calls.push("logout");
          return failure ? Promise.reject(failure) : Promise.resolve();
        },
      });
      useToastStore.setState({ message: null });
      const { api } = fakeService();
      api.list.mockRejectedValue(new PassportApiError("登录已过期，请重新登录", 403));
      renderScreen(api);
      expect(await screen.findByText("登录已过期，请重新登录")).toBeInTheDocument();
      await user.click(screen.getByRole("button", { name: "重试" }));
      await waitFor(() => expect(calls).toEqual(order));
      await waitFor(() => expect(useToastStore.getState().message).toBe(toast));
    },
  );

  it("loads again on other failures", async () => {
    const { api } = fakeService();
    api.list.mockRejectedValueOnce(new Error("connect_failed: timeout"));
    renderScreen(api);
    expect(await screen.findByText("工单加载失败")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "重试" }));
    expect(await screen.findByRole("button", { name: /^日本线路慢/ })).toBeInTheDocument();
    expect(logout).not.toHaveBeenCalled();
  });

  it("keeps the reply bar usable after a failed reply", async () => {
    const { api } = fakeService();
    api.reply.mockRejectedValueOnce(new Error("connect_failed"));
    renderScreen(api);
    await user.click(await screen.findByRole("button", { name: /^日本线路慢/ }));
    const input = await screen.findByRole("textbox", { name: "输入消息" });
    await user.type(input, "在吗{Enter}");
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("回复发送失败"));
    expect(input).toHaveValue("");
    await act(() => Promise.resolve());
    expect(screen.getByRole("button", { name: "发送" })).toBeDisabled();
  });

  it("writes a late reply's answer only to the ticket it was for", async () => {
    const { api, tickets } = fakeService();
    tickets[1]!.status = 0;
    tickets[1]!.subject = "账单疑问";
    let finishReply: () => void = () => undefined;
    api.reply.mockImplementationOnce((_auth, id, message) => {
      return new Promise<void>((resolve) => {
        finishReply = () => {
          tickets
            .find((t) => t.id === id)!
            .messages.push({ id: 11, message, isMe: true, createdAtMillis: today(10, 2) });
          resolve();
        };
      });
    });
    renderScreen(api);
    await user.click(await screen.findByRole("button", { name: /^日本线路慢/ }));
    await user.type(await screen.findByRole("textbox", { name: "输入消息" }), "还是很慢{Enter}");
    expect(screen.getByRole("button", { name: "正在发送" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "返回" }));
    await user.click(await screen.findByRole("button", { name: /^账单疑问/ }));
    expect(await screen.findByText("暂无消息")).toBeInTheDocument();
    const detailsAsked = api.detail.mock.calls.length;
    await act(async () => {
      finishReply();
      await Promise.resolve();
    });
    await act(() => Promise.resolve());
    expect(screen.getByRole("heading", { name: "账单疑问" })).toBeInTheDocument();
    expect(screen.getByText("暂无消息")).toBeInTheDocument();
    expect(screen.queryByText("还是很慢")).not.toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "输入消息" })).toBeEnabled();
    expect(screen.queryByRole("button", { name: "正在发送" })).not.toBeInTheDocument();
    expect(api.detail.mock.calls.slice(detailsAsked).map(([, id]) => id)).not.toContain(1);
  });

  it.each([
    ["the relay's text", new PassportApiError("connect_failed: Connection refused"), "工单加载失败"],
    ["a bare HTTP status", new PassportApiError("HTTP 502", 502), "工单加载失败"],
    ["the service's own words", new PassportApiError("工单系统维护中"), "工单系统维护中"],
  ])("shows a failed list load readably: %s", async (_what, error, text) => {
    const { api } = fakeService();
    api.list.mockRejectedValueOnce(error);
    renderScreen(api);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
