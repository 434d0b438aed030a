// A throw-away test CA and server certificate, made with openssl into a folder of their own
// for each run. Nothing here is ever trusted by the shipped program; clients of the fake
// service trust `ca.pem` explicitly.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { isIP } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface TestCertificates {
  dir: string;
  caFile: string;
  caPem: string;
  certPem: string;
  keyPem: string;
}

function openssl(args: string[], cwd: string): void {
  try {
    execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
  } catch (error) {
    const stderr = (error as { stderr?: Buffer }).stderr?.toString().trim();
    throw new Error(`openssl ${args[0] ?? ""} failed: ${stderr || (error as Error).message}`);
  }
}

/** Makes a CA and a server certificate for the given host names and addresses. */
export function makeTestCertificates(names: string[], dir?: string): TestCertificates {
  const folder = dir ?? mkdtempSync(join(tmpdir(), "orvyn-fakeservice-tls-"));
  const san = names.map((n) => (isIP(n) ? `IP:${n}` : `DNS:${n}`)).join(",");
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  openssl(
    [
      "req",
      "-x509",
      ...ec,
      "-keyout",
      "ca.key",
      "-out",
      "ca.pem",
      "-days",
      "7",
      "-subj",
      "/CN=ORVYN fake service test CA",
      "-addext",
      "basicConstraints=critical,CA:TRUE",
      "-addext",
      "keyUsage=critical,keyCertSign,cRLSign",
    ],
    folder,
  );
  openssl(
    ["req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", `/CN=${names[0] ?? "localhost"}`],
    folder,
  );
  writeFileSync(
    join(folder, "server.ext"),
    [
      `subjectAltName=${san}`,
      "basicConstraints=CA:FALSE",
      "keyUsage=critical,digitalSignature",
      "extendedKeyUsage=serverAuth",
      "",
    ].join("\n"),
  );
  openssl(
    [
      "x509",
      "-req",
      "-in",
      "server.csr",
      "-CA",
      "ca.pem",
      "-CAkey",
      "ca.key",
      "-CAcreateserial",
      "-out",
      "server.pem",
      "-days",
      "7",
      "-extfile",
      "server.ext",
    ],
    folder,
  );
  return {
    dir: folder,
    caFile: join(folder, "ca.pem"),
    caPem: readFileSync(join(folder, "ca.pem"), "utf8"),
    certPem: readFileSync(join(folder, "server.pem"), "utf8"),
    keyPem: readFileSync(join(folder, "server.key"), "utf8"),
  };
}
