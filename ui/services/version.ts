// The application's version and the comparison the update check uses.

/** This build's version (the host's package version too); screens show it as "V" + version. */
export const appVersion = "6.1.3";

function digitRuns(version: string): number[] {
  return (version.match(/\d+/g) ?? []).map(Number);
}

/**
 * Whether `candidate` is newer than `current`: their runs of decimal digits compared left to
 * right as numbers, a missing run counting as 0 (so 6.1.10 is newer than 6.1.3 and 6.1 equals
 * 6.1.0). Equal is not newer.
 */
export function isNewerVersion(candidate: string, current: string): boolean {
  const a = digitRuns(candidate);
  const b = digitRuns(current);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) {
      return x > y;
    }
  }
  return false;
}
