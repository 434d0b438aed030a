// The line list of 500 lines in the real window: the program in the demo world with a fixture of
// 500 lines, signed in and disconnected. The list is opened once (its lines come into the query
// cache), then each run goes back to the connection screen and opens the list again; the time is
// taken in the page, from the navigation to the frame that holds every row laid out (two
// animation frames after the last of them is in the DOM).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" npx tsx bench/line_list_window.bench.ts [runs] [--json]
import { loadFixture, defaultFixturePath, type FixtureLine } from "../tools/fakeservice/fixture";
import { waitFor } from "../tests/e2e/support/desktop";
import { currentRoute, press } from "../tests/e2e/support/page";
import { openDemo } from "../tests/e2e/support/world";
import { runBench } from "./benchMain";

const LINES = 500;
const args = process.argv.slice(2);
const json = args.includes("--json");
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? 5);

/** The demo fixture with its lines repeated up to `count`, each with an id and name of its own. */
function fixtureWithLines(count: number) {
  const fixture = loadFixture(defaultFixturePath);
  const base = fixture.servers;
  fixture.servers = Array.from({ length: count }, (_, i): FixtureLine => {
    const line = base[i % base.length]!;
    return {
      ...line,
      id: i + 1,
      name: `${line.name.replace(/\s*\d+$/, "")} ${String(i + 1).padStart(3, "0")}`,
    };
  });
  return fixture;
}

// In the page: open the list and resolve with the milliseconds until every row is laid out and
// painted.
const OPEN_AND_TIME = `const [count, done] = arguments;
const start = performance.now();
const ready = () => {
  const rows = document.querySelectorAll("[data-line-row]");
  if (rows.length < count) return false;
  const last = rows[rows.length - 1].getBoundingClientRect();
  return last.height > 0;
};
const observer = new MutationObserver(() => {
  if (!ready()) return;
  observer.disconnect();
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
});
observer.observe(document.body, { childList: true, subtree: true });
location.hash = "#/lines";`;

async function main(): Promise<void> {
  const demo = await openDemo({ fixture: fixtureWithLines(LINES), lockWaitMs: 60_000 });
  try {
    const { driver } = demo;
    await demo.signIn();
    const openList = async () => {
      await press(driver, /^当前线路，/);
      await waitFor("the line list", async () => (await currentRoute(driver)) === "/lines");
      await waitFor(
        `${LINES} rows`,
        async () =>
          (await driver.executeScript<number>(
            "return document.querySelectorAll('[data-line-row]').length",
          )) >= LINES,
        60_000,
      );
    };
    const back = async () => {
      await press(driver, "关闭"); // the line list's own back button
      await waitFor("the connection screen", async () => (await currentRoute(driver)) === "/");
      await demo.settle(300).catch(() => undefined);
    };
    await openList(); // the lines come into the query cache
    await back();
    const times: number[] = [];
    for (let i = 0; i < runs; i++) {
      times.push(Math.round(await driver.executeAsyncScript<number>(OPEN_AND_TIME, LINES)));
      await demo.settle(300).catch(() => undefined);
      await back();
    }
    if (json) console.log(JSON.stringify({ bench: "linelistwindow", lines: LINES, renderMs: times }));
    else console.log(`line list of ${LINES} lines in the window: ${times.join(", ")} ms`);
  } finally {
    await demo.close();
  }
}

runBench("line_list_window.bench", main);
