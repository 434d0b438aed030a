// jsdom has no PointerEvent: a small stand-in built on MouseEvent (coordinates and button), with
// the pointer fields the kit reads. Installed once per test file that presses pointers.
interface StandInPointerInit extends MouseEventInit {
  pointerId?: number;
  pointerType?: string;
  isPrimary?: boolean;
}

class StandInPointerEvent extends MouseEvent {
  readonly pointerId: number;
  readonly pointerType: string;
  readonly isPrimary: boolean;

  constructor(type: string, init: StandInPointerInit = {}) {
    super(type, { bubbles: true, cancelable: true, ...init });
    this.pointerId = init.pointerId ?? 1;
    this.pointerType = init.pointerType ?? "mouse";
    this.isPrimary = init.isPrimary ?? true;
  }
}

export function installPointerEvents(): void {
  if (typeof window.PointerEvent === "undefined") {
    Object.defineProperty(window, "PointerEvent", { value: StandInPointerEvent, configurable: true });
  }
}
