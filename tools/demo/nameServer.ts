// A tiny DNS server (UDP) for the demo's line servers: it knows a few host names and answers
// their IPv4 address; every other name gets "no such name". The line servers ask it for the
// targets that clients name (`ss-server -d`), so a browser behind the proxy can open the local
// web page by name: an address would be private and routed around the line.

import { createSocket, type Socket } from "node:dgram";
import type { Endpoint } from "./layout";

const TYPE_A = 1;
const CLASS_IN = 1;
const RCODE_NAME_ERROR = 3;
const RCODE_FORMAT_ERROR = 1;

interface Question {
  name: string;
  type: number;
  /** Byte offset just past the question. */
  end: number;
}

/** The first question of a query, or null when the message is not a well-formed query. */
export function readQuestion(message: Buffer): Question | null {
  if (message.length < 12 || (message[2]! & 0x80) !== 0 || message.readUInt16BE(4) < 1) return null;
  const labels: string[] = [];
  let at = 12;
  for (;;) {
    const length = message[at];
    if (length === undefined || length > 63) return null;
    at += 1;
    if (length === 0) break;
    if (at + length > message.length) return null;
    labels.push(message.subarray(at, at + length).toString("latin1"));
    at += length;
  }
  if (at + 4 > message.length) return null;
  return { name: labels.join(".").toLowerCase(), type: message.readUInt16BE(at), end: at + 4 };
}

/** The answer to one query message: the known name's A record, or the fitting error. */
export function answer(message: Buffer, hosts: ReadonlyMap<string, string>): Buffer | null {
  if (message.length < 12) return null;
  const question = readQuestion(message);
  const header = Buffer.alloc(12);
  message.copy(header, 0, 0, 2);
  // QR, the query's opcode and RD bit, RA.
  header[2] = 0x80 | (message[2]! & 0x79);
  header[3] = 0x80;
  if (question === null) {
    header[3] |= RCODE_FORMAT_ERROR;
    return header;
  }
  header.writeUInt16BE(1, 4);
  const known = hosts.get(question.name);
  const body = message.subarray(12, question.end);
  if (known === undefined) {
    header[3] |= RCODE_NAME_ERROR;
    return Buffer.concat([header, body]);
  }
  if (question.type !== TYPE_A) {
    // The name exists but has no record of that type (IPv6, say).
    return Buffer.concat([header, body]);
  }
  header.writeUInt16BE(1, 6);
  const record = Buffer.alloc(16);
  record.writeUInt16BE(0xc00c, 0); // the name: a pointer to the question's
  record.writeUInt16BE(TYPE_A, 2);
  record.writeUInt16BE(CLASS_IN, 4);
  record.writeUInt32BE(60, 6);
  record.writeUInt16BE(4, 10);
  known.split(".").forEach((part, i) => (record[12 + i] = Number(part)));
  return Buffer.concat([header, body, record]);
}

export interface NameServer {
  readonly port: number;
  close(): Promise<void>;
}

/** Serves `hosts` (name → IPv4 address) on the endpoint. */
export async function startNameServer(
  endpoint: Endpoint,
  hosts: Record<string, string>,
): Promise<NameServer> {
  const table = new Map(Object.entries(hosts).map(([name, address]) => [name.toLowerCase(), address]));
  const socket: Socket = createSocket("udp4");
  socket.on("message", (message, peer) => {
    const reply = answer(message, table);
    if (reply) socket.send(reply, peer.port, peer.address);
  });
  await new Promise<void>((resolve, reject) => {
    socket.once("error", reject);
    socket.bind(endpoint.port, endpoint.address, () => {
      socket.off("error", reject);
      resolve();
    });
  });
  return {
    port: socket.address().port,
    close: () => new Promise<void>((resolve) => socket.close(() => resolve())),
  };
}
