// The demo's local web page: what a user opens through the proxy to see the connection work.
//
//   /                  a small page naming the address the request came from (a line server's)
//   /generate_204      the connectivity check of the URL test: an empty 204 answer
//   /download?mb=N     N MiB (1-1024, default 64) of data, for watching the speeds move
//
// Every request is recorded (path and peer), so tests can tell which line server carried it.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { Socket } from "node:net";
import type { Endpoint } from "./layout";

export interface PageVisit {
  path: string;
  /** The peer's address: the line server that carried the request, or the direct client. */
  from: string;
  at: number;
}

export interface WebPage {
  readonly visits: PageVisit[];
  close(): Promise<void>;
}

const CHUNK = Buffer.alloc(64 * 1024, "orvyn-demo ");

function downloadSize(query: URLSearchParams): number {
  const mb = Number(query.get("mb") ?? "64");
  return Number.isInteger(mb) && mb >= 1 && mb <= 1024 ? mb * 1024 * 1024 : 64 * 1024 * 1024;
}

function streamBytes(res: ServerResponse, total: number): void {
  res.writeHead(200, {
    "Content-Type": "application/octet-stream",
    "Content-Length": String(total),
    "Cache-Control": "no-store",
  });
  let left = total;
  const pump = () => {
    while (left > 0) {
      const piece = left >= CHUNK.length ? CHUNK : CHUNK.subarray(0, left);
      left -= piece.length;
      if (!res.write(piece)) {
        res.once("drain", pump);
        return;
      }
    }
    res.end();
  };
  pump();
}

function frontPage(from: string): string {
  return `<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>ORVYN 演示页面</title>
<style>body{font-family:"Noto Sans CJK SC",sans-serif;background:#F5F7FA;color:#1B1F2A;padding:40px}
main{max-width:560px;margin:0 auto;background:#fff;border-radius:12px;padding:24px}</style></head>
<body><main><h1>ORVYN 演示页面</h1>
<p>这个页面在本机上运行。你看到它，说明请求已经通过代理和所选线路送达。</p>
<p>请求来自：<code>${from.replace(/[^0-9a-fA-F.:]/g, "")}</code></p>
<p><a href="/download?mb=256">下载 256 MB 测试数据</a>（可以在 ORVYN加速 里看到速度变化）</p>
</main></body></html>`;
}

export async function startWebPage(endpoint: Endpoint): Promise<WebPage> {
  const visits: PageVisit[] = [];
  const sockets = new Set<Socket>();
  const server: Server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? "/", "http://page.invalid");
    const from = (req.socket.remoteAddress ?? "").replace(/^::ffff:/, "");
    visits.push({ path: url.pathname, from, at: Date.now() });
    if (url.pathname === "/generate_204") {
      res.writeHead(204).end();
    } else if (url.pathname === "/download") {
      streamBytes(res, downloadSize(url.searchParams));
    } else if (url.pathname === "/") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
      res.end(req.method === "HEAD" ? undefined : frontPage(from));
    } else {
      res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" }).end("not found\n");
    }
  });
  server.on("connection", (socket: Socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(endpoint.port, endpoint.address, () => {
      server.off("error", reject);
      resolve();
    });
  });
  return {
    visits,
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
