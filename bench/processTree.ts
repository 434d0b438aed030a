// What the launching benchmarks read of their processes through /proc, and the script they start
// each launch with inside its own session bus.
import { readFileSync, readdirSync } from "node:fs";

/** A process's name (as the kernel keeps it, 15 characters), parent, and CPU ticks with its reaped children's. */
export function statOf(pid: number): { name: string; parent: number; ticks: number } {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return {
    name: text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")),
    parent: Number(fields[1]),
    ticks: Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]),
  };
}

/** The live children of a process. */
export function childrenOf(pid: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (statOf(Number(entry)).parent === pid) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** RSS and PSS of a process, in MB. */
export function memoryOf(pid: number): { rss: number; pss: number } {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kb = (key: string) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
  return { rss: kb("Rss") / 1024, pss: kb("Pss") / 1024 };
}

// Inside the launch's session bus: an unlocked keyring (as a desktop login leaves it), the
// stand-in tray host when $ORVYN_BENCH_TRAY_RECORD names its record, a line that starts the clock,
// then the program with the paint probe preloaded (the bus, the keyring and the tray host never
// load it).
export const SESSION_SCRIPT = `printf %s "$ORVYN_BENCH_KEYRING_PASSWORD" |
  gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \\
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1)); [ "$i" -lt 100 ] || exit 1; sleep 0.05
done
if [ -n "\${ORVYN_BENCH_TRAY_RECORD:-}" ]; then
  "$ORVYN_BENCH_TRAY_HOST" "$ORVYN_BENCH_TRAY_RECORD" &
  while ! grep -q '^ready' "$ORVYN_BENCH_TRAY_RECORD" 2>/dev/null; do sleep 0.05; done
fi
echo "bench: starting"
export LD_PRELOAD="$ORVYN_BENCH_PRELOAD"
exec "$@"`;
