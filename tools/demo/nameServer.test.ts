// The demo's name server: what the line servers learn about the page's host name.

import { Resolver } from "node:dns/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { answer, readQuestion, startNameServer, type NameServer } from "./nameServer";

/** A query for one name and type, as a resolver sends it. */
function query(name: string, type: number, id = 0x1234): Buffer {
  const labels = name.split(".").map((l) => Buffer.concat([Buffer.from([l.length]), Buffer.from(l)]));
  const header = Buffer.from([id >> 8, id & 0xff, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0]);
  const tail = Buffer.alloc(4);
  tail.writeUInt16BE(type, 0);
  tail.writeUInt16BE(1, 2);
  return Buffer.concat([header, ...labels, Buffer.from([0]), tail]);
}

const hosts = new Map([["demo.orvyn.test", "127.0.21.1"]]);

describe("answers", () => {
  it.each([
    // name, type, rcode, answers, address
    ["demo.orvyn.test", 1, 0, 1, "127.0.21.1"],
    ["DEMO.Orvyn.Test", 1, 0, 1, "127.0.21.1"],
    ["demo.orvyn.test", 28, 0, 0, null],
    ["www.example.com", 1, 3, 0, null],
  ])("%s type %i: rcode %i with %i answers", (name, type, rcode, count, address) => {
    const asked = query(name, type);
    const reply = answer(asked, hosts)!;
    expect(reply.readUInt16BE(0)).toBe(0x1234);
    expect(reply[2]! & 0x80).toBe(0x80); // an answer
    expect(reply[2]! & 0x01).toBe(0x01); // recursion desired, as asked
    expect(reply[3]! & 0x0f).toBe(rcode);
    expect(reply.readUInt16BE(6)).toBe(count);
    expect(reply.readUInt16BE(4)).toBe(1);
    expect(reply.subarray(12, asked.length).equals(asked.subarray(12))).toBe(true); // the question, as asked
    if (address !== null) expect([...reply.subarray(reply.length - 4)].join(".")).toBe(address);
  });

  it("reads the question of a query", () => {
    expect(readQuestion(query("Demo.Orvyn.Test", 28))).toMatchObject({ name: "demo.orvyn.test", type: 28 });
  });

  it("refuses a message that is not a query with a format error, and ignores runts", () => {
    const truncated = query("demo.orvyn.test", 1).subarray(0, 20);
    expect(answer(truncated, hosts)![3]! & 0x0f).toBe(1);
    const reply = Buffer.from(query("demo.orvyn.test", 1));
    reply[2] = reply[2]! | 0x80;
    expect(answer(reply, hosts)![3]! & 0x0f).toBe(1);
    expect(answer(Buffer.alloc(5), hosts)).toBeNull();
  });
});

describe("over UDP", () => {
  let server: NameServer;
  const resolver = new Resolver({ timeout: 2000, tries: 1 });

  beforeAll(async () => {
    server = await startNameServer({ address: "127.0.0.1", port: 0 }, { "demo.orvyn.test": "127.0.21.1" });
    resolver.setServers([`127.0.0.1:${server.port}`]);
  });
  afterAll(() => server.close());

  it("gives a resolver the page's address and no address for other names", async () => {
    expect(await resolver.resolve4("demo.orvyn.test")).toEqual(["127.0.21.1"]);
    await expect(resolver.resolve4("elsewhere.orvyn.test")).rejects.toMatchObject({ code: "ENOTFOUND" });
    await expect(resolver.resolve6("demo.orvyn.test")).rejects.toMatchObject({ code: "ENODATA" });
  });
});
