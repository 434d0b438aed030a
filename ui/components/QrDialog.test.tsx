// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type * as QRCodeModule from "qrcode";
import { useState } from "react";
import { QrDialog } from "./QrDialog";

// The encoder answers when the test says so.
const encoder = vi.hoisted(() => {
  const calls: {
    text: string;
    options: unknown;
    resolve: (url: string) => void;
    reject: (e: Error) => void;
  }[] = [];
  const toDataURL = (text: string, options: unknown) =>
    new Promise<string>((resolve, reject) => calls.push({ text, options, resolve, reject }));
  return { calls, toDataURL };
});

vi.mock("qrcode", () => ({ default: { toDataURL: encoder.toDataURL } }));

beforeEach(() => {
  encoder.calls.length = 0;
});

const spinner = () => screen.queryByRole("progressbar", { name: "二维码加载中" });

describe("QR code dialog", () => {
  it("is closed without content", () => {
    render(<QrDialog content={null} onClose={() => undefined} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(encoder.calls).toHaveLength(0);
  });

  it("draws the trimmed content 768 px wide with a quiet zone of 2, spinning until it is ready", async () => {
    render(<QrDialog content={"  https://pay.example/qr?id=1 \n"} onClose={() => undefined} />);
    expect(screen.getByRole("dialog", { name: "支付二维码" })).toBeInTheDocument();
    expect(spinner()).toBeInTheDocument();
    expect(screen.queryByRole("img", { name: "二维码" })).toBeNull();
    expect(encoder.calls).toHaveLength(1);
    expect(encoder.calls[0]!.text).toBe("https://pay.example/qr?id=1");
    expect(encoder.calls[0]!.options).toMatchObject({ width: 768, margin: 2 });
    encoder.calls[0]!.resolve("data:image/png;base64,AAAA");
    const image = await screen.findByRole("img", { name: "二维码" });
    expect(image).toHaveAttribute("src", "data:image/png;base64,AAAA");
    expect(spinner()).toBeNull();
  });

  it("keeps the spinner when drawing fails", async () => {
    render(<QrDialog content="weixin://wxpay/bizpayurl?pr=abc" onClose={() => undefined} />);
    encoder.calls[0]!.reject(new Error("too long"));
    await Promise.resolve();
    await waitFor(() => expect(spinner()).toBeInTheDocument());
    expect(screen.queryByRole("img", { name: "二维码" })).toBeNull();
  });

  it("never shows the image of an older content", async () => {
    const { rerender } = render(<QrDialog content="第一笔" onClose={() => undefined} />);
    rerender(<QrDialog content="第二笔" onClose={() => undefined} />);
    encoder.calls[0]!.resolve("data:image/png;base64,OLD");
    await Promise.resolve();
    expect(spinner()).toBeInTheDocument();
    encoder.calls[1]!.resolve("data:image/png;base64,NEW");
    expect(await screen.findByRole("img", { name: "二维码" })).toHaveAttribute(
      "src",
      "data:image/png;base64,NEW",
    );
  });

  it("reports closing by its close button and by Escape", () => {
    const onClose = vi.fn();
    render(<QrDialog content="alipays://x" onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("closes when its owner clears the content, and gives the focus back", async () => {
    function Owner() {
      const [content, setContent] = useState<string | null>(null);
      return (
        <>
          <button onClick={() => setContent("alipays://x")}>确认支付</button>
          <QrDialog content={content} onClose={() => setContent(null)} />
        </>
      );
    }
    render(<Owner />);
    const opener = screen.getByRole("button", { name: "确认支付" });
    act(() => opener.focus());
    fireEvent.click(opener);
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(opener).toHaveFocus();
  });
});

describe("the QR encoder itself", () => {
  it("draws a PNG 768 pixels wide with the options the dialog uses", async () => {
    const real = await vi.importActual<typeof QRCodeModule>("qrcode");
    const url = await real.toDataURL("https://pay.example/qr?id=1", { width: 768, margin: 2 });
    expect(url.startsWith("data:image/png;base64,")).toBe(true);
    const png = Buffer.from(url.slice("data:image/png;base64,".length), "base64");
    expect(png.readUInt32BE(16)).toBe(768); // IHDR width
    expect(png.readUInt32BE(20)).toBe(768); // IHDR height
  });
});
