// Starts the fake account service from the command line:
//
//   npx tsx tools/fakeservice/main.ts [options]      (or: npm run fake-service -- [options])
//
// It prints one JSON line when it is ready (addresses, ports, CA file, mirror URLs) and runs
// until SIGINT or SIGTERM. See README.md in this folder.

import { validateFault, type Fault } from "./faults";
import { startFakeService, type LineServer } from "./server";

const usage = `Usage: fake-service [options]
  --fixture PATH          seed file (default tools/fakeservice/fixtures/default.json)
  --address ADDR          loopback address to listen on; repeat for several (default 127.0.0.1)
  --port N                HTTP port on every address (default: any free port)
  --https                 also serve HTTPS with a throw-away test CA
  --https-port N          HTTPS port on every address (default: any free port)
  --tls-name NAME         host name for the certificate; repeat (default api.orvyn.test, oss.orvyn.test, localhost)
  --tls-dir DIR           where to write ca.pem and the server certificate (default: a temporary folder)
  --line-server HOST:PORT where the subscription's i-th line points; repeat in line order
  --fault ROUTE=JSON      a fault switch from the start, e.g. '/api/v2/user/info={"status":500}'
  --quiet                 no request log on standard error
  --help                  this text`;

function fail(message: string): never {
  process.stderr.write(`fake-service: ${message}\n${usage}\n`);
  process.exit(2);
}

function parsePort(text: string | undefined, flag: string): number {
  const n = Number(text);
  if (!Number.isInteger(n) || n < 0 || n > 65535) {
    fail(`${flag} needs a port number`);
  }
  return n;
}

function parseArgs(argv: string[]) {
  const addresses: string[] = [];
  const tlsNames: string[] = [];
  const lines: LineServer[] = [];
  const faults: Record<string, Fault> = {};
  let fixture: string | undefined;
  let port = 0;
  let httpsPort = 0;
  let https = false;
  let tlsDir: string | undefined;
  let quiet = false;
  for (let i = 0; i < argv.length; i += 1) {
    const flag = argv[i] ?? "";
    const value = () => {
      i += 1;
      const v = argv[i];
      if (v === undefined) {
        fail(`${flag} needs a value`);
      }
      return v;
    };
    switch (flag) {
      case "--fixture":
        fixture = value();
        break;
      case "--address":
        addresses.push(value());
        break;
      case "--port":
        port = parsePort(value(), flag);
        break;
      case "--https":
        https = true;
        break;
      case "--https-port":
        httpsPort = parsePort(value(), flag);
        https = true;
        break;
      case "--tls-name":
        tlsNames.push(value());
        break;
      case "--tls-dir":
        tlsDir = value();
        break;
      case "--line-server": {
        const text = value();
        const colon = text.lastIndexOf(":");
        if (colon <= 0) {
          fail(`--line-server needs HOST:PORT, got ${text}`);
        }
        lines.push({ host: text.slice(0, colon), port: parsePort(text.slice(colon + 1), flag) });
        break;
      }
      case "--fault": {
        const text = value();
        const eq = text.indexOf("=");
        if (eq <= 0) {
          fail(`--fault needs ROUTE=JSON, got ${text}`);
        }
        try {
          faults[text.slice(0, eq)] = validateFault(JSON.parse(text.slice(eq + 1)));
        } catch (error) {
          fail(`--fault ${text.slice(0, eq)}: ${(error as Error).message}`);
        }
        break;
      }
      case "--quiet":
        quiet = true;
        break;
      case "--help":
        process.stdout.write(`${usage}\n`);
        process.exit(0);
        break;
      default:
        fail(`unknown option ${flag}`);
    }
  }
  return { addresses, tlsNames, lines, faults, fixture, port, httpsPort, https, tlsDir, quiet };
}

async function main(): Promise<void> {
  const args = parseArgs(process.argv.slice(2));
  const service = await startFakeService({
    fixture: args.fixture,
    addresses: args.addresses,
    port: args.port,
    https: args.https,
    httpsPort: args.httpsPort,
    tlsNames: args.tlsNames.length > 0 ? args.tlsNames : undefined,
    tlsDir: args.tlsDir,
    lineServers: args.lines,
    faults: args.faults,
    log: args.quiet ? undefined : (line) => process.stderr.write(`${line}\n`),
  });
  const ready = {
    ready: true,
    addresses: service.addresses,
    port: service.port,
    httpsPort: service.httpsPort,
    caFile: service.caFile,
    url: service.url(),
    mirrors: service.mirrors.paths().map((path) => `${service.url()}${path}`),
  };
  process.stdout.write(`${JSON.stringify(ready)}\n`);
  const stop = () => {
    void service.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((error: unknown) => {
  process.stderr.write(`fake-service: ${error instanceof Error ? error.message : String(error)}\n`);
  process.exit(1);
});
