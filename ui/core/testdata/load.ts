// Reads the small subscription fixtures of the connection core's tests.
import { readFileSync } from "node:fs";

/** The fixture's text exactly as stored. */
export function fixtureText(name: string): string {
  return readFileSync(new URL(`./${name}`, import.meta.url), "utf8");
}

/** The fixture parsed as JSON. */
export function fixtureJson<T = unknown>(name: string): T {
  return JSON.parse(fixtureText(name)) as T;
}
