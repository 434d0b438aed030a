// The end of a benchmark run alone or by bench/run: status 0 once its figures are out; on a failure
// the whole error on standard error, then one line "<name>: <reason>" that bench/run shows in the
// benchmark's rows, and status 1.
export function runBench(name: string, main: () => Promise<void>): void {
  main().then(
    () => process.exit(0),
    (error: unknown) => {
      const message = error instanceof Error ? error.message : String(error);
      console.error(error instanceof Error ? (error.stack ?? message) : message);
      console.error(`${name}: ${message.split("\n")[0]}`);
      process.exit(1);
    },
  );
}
