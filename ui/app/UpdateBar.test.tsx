// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createAppQueryClient } from "../services/queryClient";
import { useSessionStore } from "../stores/session";
import { initialSessionFields } from "../stores/sessionStore";
import { AppUpdateBar, UpdateBar } from "./UpdateBar";

const url = "https://download.example/orvyn-6.2.dmg";

describe("update bar", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [{ version: "6.2", downloadUrl: url }, "请立即下载最新版本 V6.2"],
    [{ version: "6.1.4", downloadUrl: url }, "请立即下载最新版本 V6.1.4"],
    [{ version: " 6.1.10 ", downloadUrl: ` ${url} ` }, "请立即下载最新版本 V6.1.10"],
  ])("offers %j", (record, text) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    render(<UpdateBar record={record} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "去下载" }));
    expect(open).toHaveBeenCalledWith(url, "_blank", "noopener,noreferrer");
  });

  it.each([
    ["an older version", { version: "6.0.9", downloadUrl: url }],
    ["the same version", { version: "6.1.3", downloadUrl: url }],
    ["the same version written shorter", { version: "6.1.3.0", downloadUrl: url }],
    ["no download address", { version: "6.2", downloadUrl: "" }],
    ["no version", { version: "", downloadUrl: url }],
    ["no record", undefined],
  ])("shows nothing for %s", (_name, record) => {
    const { container } = render(<UpdateBar record={record} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("asks for the version with the session's client token only", async () => {
    const fetchAppVersion = vi.fn(() => Promise.resolve({ version: "6.2", downloadUrl: url }));
    const client = createAppQueryClient();
    useSessionStore.setState({ ...initialSessionFields, clientToken: "  " });
    const view = render(
      <QueryClientProvider client={client}>
        <AppUpdateBar fetchAppVersion={fetchAppVersion} />
      </QueryClientProvider>,
    );
    await new Promise((r) => setTimeout(r, 20));
    expect(fetchAppVersion).not.toHaveBeenCalled();
    expect(view.container).toBeEmptyDOMElement();

    // The bar follows the session: a token arriving later enables the read.
    act(() => {
      useSessionStore.setState({ clientToken: "token-1" });
    });
    await waitFor(() => expect(screen.getByText("请立即下载最新版本 V6.2")).toBeInTheDocument());
    expect(fetchAppVersion).toHaveBeenCalledWith("token-1");
    expect(client.getQueryData(["appVersion", "token-1"])).toEqual({ version: "6.2", downloadUrl: url });
  });
});
