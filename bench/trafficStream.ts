// A download that lasts: requests for the demo page's largest download through the engine's mixed
// inbound (an HTTP proxy), paced to a fixed rate, the next request sent before the current one
// ends so that bytes never stop moving. Counts what arrives, so a benchmark can check before and
// during each sample that the traffic still flows.
import http from "node:http";

export interface TrafficStream {
  /** Bytes received so far. */
  bytes(): number;
  /** When the last bytes arrived (performance.now()), or -Infinity. */
  lastBytesAt(): number;
  /** Requests that ended with an error (the stream goes on with a new one). */
  errors(): string[];
  stop(): void;
}

export interface TrafficOptions {
  proxyPort: number;
  /** The absolute address of one download (fetched again and again). */
  url: string;
  /** Its length in bytes. */
  length: number;
  bytesPerSecond: number;
  /** The next request starts when the current one has this little left. */
  overlapBytes: number;
}

export function startTrafficStream(options: TrafficOptions): TrafficStream {
  let received = 0;
  let lastAt = -Infinity;
  const errors: string[] = [];
  const requests = new Set<http.ClientRequest>();
  const started = performance.now();
  let stopped = false;

  // One pace for every response: a response that runs ahead of the rate waits.
  function pace(response: http.IncomingMessage): void {
    const aheadMs = (received / options.bytesPerSecond) * 1000 - (performance.now() - started);
    if (aheadMs > 1) {
      response.pause();
      setTimeout(() => response.resume(), aheadMs);
    }
  }

  function next(): void {
    if (stopped) return;
    let followed = false;
    const follow = () => {
      if (!followed) {
        followed = true;
        next();
      }
    };
    const target = new URL(options.url);
    const request = http.request({
      host: "127.0.0.1",
      port: options.proxyPort,
      method: "GET",
      path: options.url,
      headers: { Host: target.host },
      agent: false,
    });
    requests.add(request);
    request.on("response", (response) => {
      if (response.statusCode !== 200) {
        errors.push(`the download answered ${response.statusCode}`);
        response.resume();
        return;
      }
      let mine = 0;
      response.on("data", (chunk: Buffer) => {
        received += chunk.length;
        mine += chunk.length;
        lastAt = performance.now();
        if (options.length - mine <= options.overlapBytes) follow();
        pace(response);
      });
      response.on("end", follow);
    });
    request.on("error", (error) => {
      if (stopped) return;
      errors.push(error.message);
      setTimeout(follow, 200);
    });
    request.on("close", () => requests.delete(request));
    request.end();
  }

  next();
  return {
    bytes: () => received,
    lastBytesAt: () => lastAt,
    errors: () => [...errors],
    stop() {
      stopped = true;
      for (const r of requests) r.destroy();
    },
  };
}
