// The seed of the fake account service: one JSON file with the site settings, users (with
// passwords and their whole account), plans, lines, payment methods, notices and mirrors.
// Records are kept in the service's own wire form (snake case). Time fields may be written
// relative to the moment of seeding: "now", "now+30d", "now-2h" (units s, m, h, d), which
// become Unix seconds.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type Row = Record<string, Json>;

export interface FixtureMirror {
  /** Path at which the file is served, e.g. "/oss-a/config.json". */
  path: string;
  /** HTTP status (default 200). */
  status?: number;
  /** Raw body; without it the file lists `api`, or the service's own addresses. */
  body?: string;
  api?: string[];
}

export interface FixtureLine extends Row {
  id: number;
  name: string;
}

export interface FixtureUser extends Row {
  id: number;
  email: string;
  password: string;
  token: string;
}

export interface Fixture {
  site: {
    guest_config: Row;
    official_site: Row;
    app_version: Row;
    /** The code that sendEmailVerify issues to every address without one of its own. */
    email_code: string;
    email_codes?: Record<string, string>;
    commission_rate: number;
    /** After a checkout, the order completes at this many status checks (0: only through the admin route). */
    pay_confirm_after_checks: number;
  };
  users: FixtureUser[];
  plans: Row[];
  servers: FixtureLine[];
  payment_methods: Row[];
  notices: Row[];
  mirrors: FixtureMirror[];
}

/** A wire value as text: strings as they are, numbers and flags in their usual form, else "". */
export function str(value: Json | undefined): string {
  if (typeof value === "string") {
    return value;
  }
  return typeof value === "number" || typeof value === "boolean" ? String(value) : "";
}

const here = dirname(fileURLToPath(import.meta.url));

/** The fixture shipped with the service. */
export const defaultFixturePath = join(here, "fixtures", "default.json");

const relativeTime = /^now(?:([+-])(\d+)([smhd]))?$/;
const unitSeconds: Record<string, number> = { s: 1, m: 60, h: 3600, d: 86400 };

/** Turns "now±N<unit>" texts into Unix seconds, everywhere in a fixture value. */
export function resolveTimes<T extends Json>(value: T, nowSeconds: number): T {
  if (typeof value === "string") {
    const m = relativeTime.exec(value);
    if (!m) {
      return value;
    }
    const offset = m[1] ? Number(m[2]) * (unitSeconds[m[3] ?? "s"] ?? 1) * (m[1] === "-" ? -1 : 1) : 0;
    return (nowSeconds + offset) as T;
  }
  if (Array.isArray(value)) {
    return value.map((item) => resolveTimes(item, nowSeconds)) as T;
  }
  if (value !== null && typeof value === "object") {
    const out: Row = {};
    for (const [key, item] of Object.entries(value)) {
      out[key] = resolveTimes(item, nowSeconds);
    }
    return out as T;
  }
  return value;
}

/** Reads a fixture file; a clear error names the file when it is not usable. */
export function loadFixture(path: string = defaultFixturePath): Fixture {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readFileSync(path, "utf8"));
  } catch (error) {
    throw new Error(`fixture ${path}: ${(error as Error).message}`);
  }
  const f = parsed as Partial<Fixture>;
  for (const key of ["site", "users", "plans", "servers", "payment_methods", "notices", "mirrors"] as const) {
    if (f[key] === undefined) {
      throw new Error(`fixture ${path}: missing "${key}"`);
    }
  }
  return f as Fixture;
}
