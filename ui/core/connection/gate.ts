// Serialises the steps that change the engine or the system proxy, so that a
// newer action's stop always runs after an older action's start has ended.
export class EngineGate {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(step: () => Promise<T>): Promise<T> {
    const result = this.tail.then(step, step);
    this.tail = result.catch(() => undefined);
    return result;
  }
}

/** Thrown inside a flow that a newer action has superseded; never shown to anyone. */
export class SupersededError extends Error {
  constructor() {
    super("superseded");
    this.name = "SupersededError";
  }
}
