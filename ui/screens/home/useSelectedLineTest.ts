// When and how the connection screen tests the selected line. A test starts for a line with a
// reason: the line list asked for it (once per navigation entry), the connection became
// established, or five minutes passed while established. Each request key runs once, as soon as
// no connection action is in progress; a newer key supersedes an older one. A line is tested once
// per connection (engine run): showing the screen again shows the result it had.
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import type { BoardLine } from "../../core/lines";
import { useConnectionStore } from "../../stores/connectionStore";
import { usePageWork } from "../../services/windowVisibility";
import { useSessionStore } from "../../stores/session";
import { useHomeDeps } from "./homeDeps";
import { LINE_TEST_INTERVAL_MS, runLineTest, testedInRun } from "./lineTest";
import type { LineTestStatus } from "./rules";

interface LineTestState {
  lineId: number;
  key: string;
  status: LineTestStatus;
}

/** The line id the line list asks to test, from a navigation state. */
export function urlTestLineIdOf(state: unknown): number | null {
  const id = (state as { urlTestLineId?: unknown } | null)?.urlTestLineId;
  return typeof id === "number" && Number.isFinite(id) ? id : null;
}

/** The status to show next to the selected line, or null. */
export function useSelectedLineTest(line: BoardLine | null): LineTestStatus | null {
  const deps = useHomeDeps();
  const location = useLocation();
  const navigate = useNavigate();
  const running = useConnectionStore((s) => s.running);
  const connecting = useConnectionStore((s) => s.connecting);
  const lastSubscribeBody = useConnectionStore((s) => s.lastSubscribeBody);
  const clientToken = useSessionStore((s) => s.clientToken);
  const established = running && !connecting;

  const [test, setTest] = useState<LineTestState | null>(null);
  const counter = useRef(0);
  const currentKey = useRef<string | null>(null);
  const startedKeys = useRef(new Set<string>());
  /** The line the line list asked to test, until that test has run. */
  const askedLineId = useRef<number | null>(null);
  const lastTestedLineId = useRef<number | null>(null);
  const lastStartedAt = useRef(0);
  const handledEntry = useRef<string | null>(null);
  const wasEstablished = useRef(false);

  // What a running test reads when it gets there.
  const latest = useRef({ line, established, lastSubscribeBody, clientToken });
  latest.current = { line, established, lastSubscribeBody, clientToken };

  function start(lineId: number, reason: string) {
    counter.current += 1;
    const key = `${reason}:${lineId}:${counter.current}`;
    currentKey.current = key;
    lastTestedLineId.current = lineId;
    lastStartedAt.current = Date.now();
    setTest({ lineId, key, status: "testing" });
  }

  // Asked for by the line list: once per navigation entry; the entry then forgets the request.
  const askedId = urlTestLineIdOf(location.state);
  useEffect(() => {
    if (askedId === null || handledEntry.current === location.key) return;
    handledEntry.current = location.key;
    askedLineId.current = askedId;
    start(askedId, `selected:${location.key}`);
    void navigate(location.pathname, { replace: true, state: { tab: "home" } });
  }, [askedId, location.key, location.pathname, navigate]);

  // The connection became established, or the selected line changed while established.
  const lineId = line?.id ?? null;
  useEffect(() => {
    const justEstablished = established && !wasEstablished.current;
    wasEstablished.current = established;
    if (!established || lineId === null) return;
    // A test asked for by the line list is pending: for this line it is the test; for another
    // line the selection is about to change.
    if (askedLineId.current !== null) return;
    if (testedInRun(deps.lineTestRecord, deps.engineRunId(), lineId)) {
      // Tested through this very run already (before the screen was shown again).
      const cached = deps.lineTestCache.get(lineId);
      lastTestedLineId.current = lineId;
      lastStartedAt.current = Date.now(); // the five minutes count from the screen shown again
      if (cached !== undefined) setTest({ lineId, key: `shown:${lineId}`, status: cached });
      return;
    }
    if (justEstablished || lineId !== lastTestedLineId.current) start(lineId, "connected");
  }, [established, lineId, deps]);

  // Every five minutes while established with the same line, while the window is shown: a test
  // that fell due while it was hidden runs as soon as it is shown again.
  const { screenRefresh } = usePageWork();
  useEffect(() => {
    if (!established || lineId === null || !screenRefresh) return undefined;
    if (lastTestedLineId.current === lineId && Date.now() - lastStartedAt.current >= LINE_TEST_INTERVAL_MS)
      start(lineId, "interval");
    const timer = setInterval(() => {
      if (latest.current.line?.id === lineId) start(lineId, "interval");
    }, LINE_TEST_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [established, lineId, screenRefresh]);

  // Runs the current key once no connection action is in progress.
  const cache = deps.lineTestCache;
  useEffect(() => {
    if (!test || test.status !== "testing" || connecting || startedKeys.current.has(test.key)) return;
    const { key, lineId: id } = test;
    startedKeys.current.add(key);
    const finish = (status: LineTestStatus | null) => {
      if (currentKey.current !== key) return;
      if (askedLineId.current === id) askedLineId.current = null;
      setTest(status === null ? null : { lineId: id, key, status });
    };
    const target = latest.current.line;
    if (!latest.current.established || !target || target.id !== id) {
      finish(cache.get(id) ?? null);
      return;
    }
    const run = deps.engineRunId();
    void runLineTest({
      attempt: () => deps.urlTestLine(target, latest.current.lastSubscribeBody, latest.current.clientToken),
      sleep: (ms) => deps.sleep(ms),
      isCurrent: () => currentKey.current === key,
      isEstablished: () => latest.current.established,
    }).then((outcome) => {
      if (outcome === "available" || outcome === "uncertain") {
        cache.set(id, outcome);
        deps.lineTestRecord.last = { run, lineId: id };
        finish(outcome);
      } else if (outcome === "disconnected") {
        finish(cache.get(id) ?? null);
      }
    });
  }, [test, connecting, cache, deps]);

  // Leaving the screen supersedes any test in progress.
  useEffect(
    () => () => {
      currentKey.current = null;
    },
    [],
  );

  return test !== null && test.lineId === lineId ? test.status : null;
}
