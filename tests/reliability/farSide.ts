// The far side of the simulated week's uplinks, run inside the trial's "internet" namespace: one
// shadowsocks server per line on the given address, and the web server every line's traffic ends
// at on that namespace's loopback ("/generate_204" answers 204, anything else "hello through the
// line"). Prints {"lines": [ports], "target": port} once listening; ends when its input closes.
//   tsx tests/reliability/farSide.ts ADDRESS PASSWORD...
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { startShadowsocksServer } from "../support/shadowsocksServer";

const [address, ...passwords] = process.argv.slice(2);
if (address === undefined || passwords.length === 0) {
  process.stderr.write("usage: farSide.ts ADDRESS PASSWORD...\n");
  process.exit(2);
}

const target = createServer((req, res) => {
  if (req.url === "/generate_204") {
    res.writeHead(204).end();
    return;
  }
  res.writeHead(200, { "Content-Type": "text/plain" }).end("hello through the line");
});
await new Promise<void>((resolve) => target.listen(0, "127.0.0.1", resolve));
const lines = await Promise.all(
  passwords.map((password) => startShadowsocksServer({ password, host: address })),
);
process.stdout.write(
  `${JSON.stringify({ lines: lines.map((l) => l.port), target: (target.address() as AddressInfo).port })}\n`,
);
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
