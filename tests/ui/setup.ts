// Matchers for DOM assertions in component tests (those files select jsdom themselves).
import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";

// findBy/waitFor give up after this long: a screen under a loaded machine can take more than the
// default second to show what a test waits for.
configure({ asyncUtilTimeout: 5_000 });

// Unit tests never reach past loopback: a request anywhere else fails the way an unreachable
// network does (a TypeError), before any name is looked up.
const realFetch = globalThis.fetch.bind(globalThis);

function isLoopback(hostname: string): boolean {
  const host = hostname.replace(/^\[|\]$/g, "").toLowerCase();
  return host === "localhost" || host === "::1" || /^127\.\d+\.\d+\.\d+$/.test(host);
}

globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
  const href = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  const url = new URL(href, "http://127.0.0.1/");
  if ((url.protocol === "http:" || url.protocol === "https:") && !isLoopback(url.hostname)) {
    return Promise.reject(new TypeError(`fetch to ${url.host} refused: tests reach loopback only`));
  }
  return realFetch(input, init);
};
