// Whether a build folder holds a program built for the demo world (CMake option ORVYN_DEMO).

import { existsSync, readFileSync } from "node:fs";
import path from "node:path";

/** Why the folder cannot run the demo, or null when it can. */
export function demoBuildProblem(buildDir: string): string | null {
  if (!existsSync(path.join(buildDir, "orvynjs"))) {
    return `${buildDir}/orvynjs is missing: build it first (scripts/build.sh)`;
  }
  const cache = path.join(buildDir, "CMakeCache.txt");
  if (!existsSync(cache)) return null;
  const demo = /^ORVYN_DEMO:BOOL=(.*)$/m.exec(readFileSync(cache, "utf8"))?.[1]?.trim().toUpperCase() ?? "";
  return ["ON", "1", "TRUE", "YES", "Y"].includes(demo)
    ? null
    : `${buildDir} was built without the demo's settings: configure it with -DORVYN_DEMO=ON and build again`;
}
