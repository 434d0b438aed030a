// A small shadowsocks (AEAD, aes-128-gcm) server for tests: it plays one line's server on
// loopback. Every target it is asked for is connected on 127.0.0.1 whatever its name, so a
// client can route by host name through the engine and still never leave loopback. It records
// the targets it carried and can wait before connecting (a line farther away).
import { createCipheriv, createDecipheriv, createHash, hkdfSync, randomBytes } from "node:crypto";
import { createServer, connect, type AddressInfo, type Server, type Socket } from "node:net";

const KEY_LENGTH = 16;
const TAG_LENGTH = 16;
const MAX_PAYLOAD = 0x3fff;

/** The master key from a password, as shadowsocks derives it (EVP_BytesToKey with MD5). */
function masterKey(password: string): Buffer {
  const parts: Buffer[] = [];
  let previous = Buffer.alloc(0);
  while (Buffer.concat(parts).length < KEY_LENGTH) {
    previous = createHash("md5")
      .update(Buffer.concat([previous, Buffer.from(password)]))
      .digest();
    parts.push(previous);
  }
  return Buffer.concat(parts).subarray(0, KEY_LENGTH);
}

function sessionKey(key: Buffer, salt: Buffer): Buffer {
  return Buffer.from(hkdfSync("sha1", key, salt, "ss-subkey", KEY_LENGTH));
}

/** One direction of a session: a key and a little-endian nonce counter. */
class AeadStream {
  private readonly nonce = Buffer.alloc(12);
  constructor(private readonly key: Buffer) {}

  private step(): Buffer {
    const current = Buffer.from(this.nonce);
    for (let i = 0; i < this.nonce.length; i++) {
      this.nonce[i] = (this.nonce[i]! + 1) & 0xff;
      if (this.nonce[i] !== 0) break;
    }
    return current;
  }

  seal(plain: Buffer): Buffer {
    const cipher = createCipheriv("aes-128-gcm", this.key, this.step());
    const body = Buffer.concat([cipher.update(plain), cipher.final()]);
    return Buffer.concat([body, cipher.getAuthTag()]);
  }

  open(sealed: Buffer): Buffer {
    const decipher = createDecipheriv("aes-128-gcm", this.key, this.step());
    decipher.setAuthTag(sealed.subarray(sealed.length - TAG_LENGTH));
    return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - TAG_LENGTH)), decipher.final()]);
  }

  /** Encrypts data as length-prefixed chunks. */
  chunks(data: Buffer): Buffer {
    const out: Buffer[] = [];
    for (let at = 0; at < data.length; at += MAX_PAYLOAD) {
      const piece = data.subarray(at, at + MAX_PAYLOAD);
      const length = Buffer.alloc(2);
      length.writeUInt16BE(piece.length);
      out.push(this.seal(length), this.seal(piece));
    }
    return Buffer.concat(out);
  }
}

/** Reads "host:port" from a SOCKS address at the start of a buffer; null while incomplete. */
function readTarget(data: Buffer): { host: string; port: number; rest: Buffer } | null {
  if (data.length < 1) return null;
  let at = 1;
  let host: string;
  switch (data[0]) {
    case 1:
      if (data.length < 7) return null;
      host = Array.from(data.subarray(1, 5)).join(".");
      at = 5;
      break;
    case 3: {
      const len = data[1] ?? 0;
      if (data.length < 2 + len + 2) return null;
      host = data.subarray(2, 2 + len).toString("latin1");
      at = 2 + len;
      break;
    }
    case 4:
      if (data.length < 19) return null;
      host = "ipv6";
      at = 17;
      break;
    default:
      throw new Error(`unknown address type ${data[0]}`);
  }
  return { host, port: data.readUInt16BE(at), rest: data.subarray(at + 2) };
}

export interface ShadowsocksServer {
  readonly port: number;
  /** "host:port" of every target asked for, in order. */
  readonly targets: string[];
  close(): Promise<void>;
}

export interface ShadowsocksOptions {
  password: string;
  /** Waits this long before connecting a target. */
  delayMs?: number;
  port?: number;
  /** The address it listens on (default 127.0.0.1). */
  host?: string;
}

function serve(client: Socket, key: Buffer, options: ShadowsocksOptions, targets: string[]): void {
  let pending = Buffer.alloc(0);
  let reader: AeadStream | null = null;
  let chunkLength: number | null = null;
  let plain = Buffer.alloc(0);
  let upstream: Socket | null = null;
  let targetKnown = false;
  const queued: Buffer[] = [];
  const fail = () => {
    client.destroy();
    upstream?.destroy();
  };

  const deliver = (data: Buffer) => {
    if (upstream) {
      if (data.length > 0) upstream.write(data);
      return;
    }
    if (targetKnown) {
      queued.push(data);
      return;
    }
    plain = Buffer.concat([plain, data]);
    const target = readTarget(plain);
    if (target === null) return;
    targetKnown = true;
    targets.push(`${target.host}:${target.port}`);
    queued.push(target.rest);
    plain = Buffer.alloc(0);
    setTimeout(() => {
      if (client.destroyed) return;
      const out = connect(target.port, "127.0.0.1");
      const salt = randomBytes(KEY_LENGTH);
      const writer = new AeadStream(sessionKey(key, salt));
      let saltSent = false;
      out.on("connect", () => {
        upstream = out;
        for (const q of queued.splice(0)) if (q.length > 0) out.write(q);
      });
      out.on("data", (d: Buffer) => {
        if (!saltSent) {
          client.write(salt);
          saltSent = true;
        }
        client.write(writer.chunks(d));
      });
      out.on("end", () => client.end());
      out.on("error", fail);
      client.on("end", () => out.end());
      client.on("close", () => out.destroy());
    }, options.delayMs ?? 0);
  };

  client.on("data", (data: Buffer) => {
    pending = Buffer.concat([pending, data]);
    try {
      if (reader === null) {
        if (pending.length < KEY_LENGTH) return;
        reader = new AeadStream(sessionKey(key, pending.subarray(0, KEY_LENGTH)));
        pending = pending.subarray(KEY_LENGTH);
      }
      for (;;) {
        if (chunkLength === null) {
          if (pending.length < 2 + TAG_LENGTH) return;
          chunkLength = reader.open(pending.subarray(0, 2 + TAG_LENGTH)).readUInt16BE(0) & MAX_PAYLOAD;
          pending = pending.subarray(2 + TAG_LENGTH);
        }
        if (pending.length < chunkLength + TAG_LENGTH) return;
        const payload = reader.open(pending.subarray(0, chunkLength + TAG_LENGTH));
        pending = pending.subarray(chunkLength + TAG_LENGTH);
        chunkLength = null;
        deliver(payload);
      }
    } catch {
      fail();
    }
  });
  client.on("error", fail);
}

export async function startShadowsocksServer(options: ShadowsocksOptions): Promise<ShadowsocksServer> {
  const key = masterKey(options.password);
  const targets: string[] = [];
  const sockets = new Set<Socket>();
  const server: Server = createServer((client) => {
    sockets.add(client);
    client.on("close", () => sockets.delete(client));
    serve(client, key, options, targets);
  });
  await new Promise<void>((resolve) =>
    server.listen(options.port ?? 0, options.host ?? "127.0.0.1", resolve),
  );
  return {
    port: (server.address() as AddressInfo).port,
    targets,
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
