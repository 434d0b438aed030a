// A screen whose code loads when it is first shown. Once loaded, the component renders at once
// (React finds the module already there and does not suspend), so a preloaded screen appears
// without a blank frame. A failed load is tried again the next time the screen is asked for.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface LazyScreen {
  Component: LazyExoticComponent<ComponentType>;
  /** Loads the screen's code without showing it. */
  preload: () => Promise<void>;
}

type Loaded = { default: ComponentType };

export function lazyScreen(load: () => Promise<ComponentType>): LazyScreen {
  let loaded: Loaded | undefined;
  let pending: Promise<Loaded> | undefined;
  const fetchOnce = (): Promise<Loaded> => {
    pending ??= load().then(
      (component) => (loaded = { default: component }),
      (error: unknown) => {
        pending = undefined;
        throw error;
      },
    );
    return pending;
  };
  // React reads a module that is already there from a thenable that answers synchronously.
  const settled = (value: Loaded) =>
    ({ then: (resolve: (v: Loaded) => void) => resolve(value) }) as unknown as Promise<Loaded>;
  return {
    Component: lazy(() => (loaded ? settled(loaded) : fetchOnce())),
    preload: () => fetchOnce().then(() => undefined),
  };
}
