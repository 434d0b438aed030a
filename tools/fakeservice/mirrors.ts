// The remote endpoint configuration files, served as if from object-storage mirrors.

import type { FixtureMirror } from "./fixture";

export interface MirrorFile {
  status: number;
  body: string;
}

export class MirrorTable {
  private files = new Map<string, MirrorFile>();

  /** Seeds the table; a mirror without a body lists its `api`, else the service's own addresses. */
  constructor(mirrors: FixtureMirror[], ownAddresses: string[]) {
    for (const m of mirrors) {
      this.files.set(m.path, {
        status: m.status ?? 200,
        body: m.body ?? `${JSON.stringify({ api: m.api ?? ownAddresses }, null, 2)}\n`,
      });
    }
  }

  get(path: string): MirrorFile | undefined {
    return this.files.get(path);
  }

  set(path: string, file: MirrorFile): void {
    this.files.set(path, file);
  }

  paths(): string[] {
    return [...this.files.keys()];
  }
}
