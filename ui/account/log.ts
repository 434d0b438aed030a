// Console log of the account client. Lines are English; none carries a secret (paths
// are passed through redactPath before they are logged).

export type LogLevel = "info" | "warn";
export type LogSink = (level: LogLevel, text: string) => void;

const consoleSink: LogSink = (level, text) => {
  if (level === "warn") {
    console.warn(text);
  } else {
    console.info(text);
  }
};

let sink: LogSink = consoleSink;

/** Replaces where log lines go (tests); `null` goes back to the console. */
export function setAccountLogSink(next: LogSink | null): void {
  sink = next ?? consoleSink;
}

export const accountLog = {
  info(text: string): void {
    sink("info", text);
  },
  warn(text: string): void {
    sink("warn", text);
  },
};
