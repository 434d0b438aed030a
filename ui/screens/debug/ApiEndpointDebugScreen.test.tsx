// @vitest-environment jsdom
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { ApiEndpointDebugScreen } from "./ApiEndpointDebugScreen";
import { pinnedSnapshot, systemDnsSnapshot } from "./testdata";

const user = userEvent.setup({ delay: null });

const systemDns = systemDnsSnapshot;
const pinned = pinnedSnapshot;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function renderScreen(props: Parameters<typeof ApiEndpointDebugScreen>[0]) {
  return render(
    <MemoryRouter>
      <ApiEndpointDebugScreen {...props} />
    </MemoryRouter>,
  );
}

function row(label: string): string {
  const term = within(screen.getByRole("region", { name: "中转配置" })).getByText(label);
  return term.nextElementSibling?.textContent ?? "";
}

describe("the endpoint diagnostics", { timeout: 20_000 }, () => {
  it("shows the snapshot taken at opening, and a new one after 刷新 OSS", async () => {
    let state = systemDns;
    const refresh = deferred<boolean>();
    renderScreen({
      snapshot: () => state,
      refreshEndpoints: () => refresh.promise,
      readConfig: () => Promise.resolve(""),
    });
    expect(row("DNS 模式")).toBe("系统 DNS");
    expect(row("目前 IP")).toBe("系统 DNS");
    expect(row("IP 列表")).toBe("-");
    state = pinned;
    await user.click(screen.getByRole("button", { name: "刷新 OSS" }));
    expect(screen.getByRole("button", { name: "正在刷新 OSS" })).toBeDisabled();
    expect(row("DNS 模式")).toBe("系统 DNS");
    refresh.resolve(true);
    await waitFor(() => expect(row("DNS 模式")).toBe("自定义 IP"));
    expect(row("目前索引")).toBe("2 / 3");
    expect(row("IP 列表")).toBe("127.0.20.1127.0.20.2 ← 目前127.0.20.3");
    expect(row("上次刷新")).toBe("2025年1月5日 09:05:03");
  });

  it("reads the engine configuration, shows it indented and copies it", async () => {
    const read = deferred<string>();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    renderScreen({ snapshot: () => systemDns, readConfig: () => read.promise });
    expect(screen.getByRole("button", { name: "读取中…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "复制" })).toBeDisabled();
    read.resolve('{"log":{"level":"warn"}}');
    const text = '{\n  "log": {\n    "level": "warn"\n  }\n}';
    await waitFor(() => expect(screen.getByLabelText("sing-box config.json").textContent).toBe(text));
    await user.click(screen.getByRole("button", { name: "复制" }));
    expect(writeText).toHaveBeenCalledWith(text);
    expect(await screen.findByText("已复制")).toBeInTheDocument();
  });

  it("shows a read failure and a refused clipboard", async () => {
    let answer: Promise<string> = Promise.reject(new Error("配置文件不存在"));
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: () => Promise.reject(new Error("denied")) },
      configurable: true,
    });
    renderScreen({ snapshot: () => systemDns, readConfig: () => answer });
    await waitFor(() =>
      expect(screen.getByLabelText("sing-box config.json").textContent).toBe("配置文件不存在"),
    );
    // A text that is not JSON is not shown, and there is nothing to copy.
    answer = Promise.resolve("not json, password=hunter2");
    await user.click(screen.getByRole("button", { name: "刷新" }));
    await waitFor(() =>
      expect(screen.getByLabelText("sing-box config.json").textContent).toBe(
        "配置文件不是有效的 JSON，为保护其中的凭据，内容不予显示",
      ),
    );
    expect(screen.getByRole("button", { name: "复制" })).toBeDisabled();
    answer = Promise.resolve('{"log":{"level":"info"}}');
    await user.click(screen.getByRole("button", { name: "刷新" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "复制" })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: "复制" }));
    expect(await screen.findByText("复制失败")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "刷新" }));
    expect(screen.queryByText("复制失败")).not.toBeInTheDocument();
  });
});
