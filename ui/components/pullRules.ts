// The arithmetic of the pull-down gesture, apart from the component that tracks it.

const clamp01 = (value: number) => (value > 0 ? Math.min(1, value) : 0);

/** How far the indicator moves for a downward travel: `travel × factor`, never below 0 nor above `maxPx`. */
export function pullDistance(travelPx: number, factor: number, maxPx: number): number {
  if (Number.isNaN(travelPx) || travelPx <= 0 || !(factor > 0) || !(maxPx > 0)) {
    return 0;
  }
  return Math.min(maxPx, travelPx * factor);
}

/** Whether letting go at this distance refreshes: at the threshold or beyond, and never at 0. */
export function releaseRefreshes(distancePx: number, thresholdPx: number): boolean {
  return distancePx > 0 && distancePx >= thresholdPx;
}

/** Opacity of a fading arrow: the share of the full pull. */
export function arrowOpacity(distancePx: number, maxPx: number): number {
  return maxPx > 0 ? clamp01(distancePx / maxPx) : 0;
}

/** Turn of a rotating arrow in degrees: 180° at the full pull. */
export function arrowRotation(distancePx: number, maxPx: number): number {
  return 180 * arrowOpacity(distancePx, maxPx);
}

/** A progress indicator's value in percent: full at the threshold. */
export function pullProgress(distancePx: number, thresholdPx: number): number {
  return thresholdPx > 0 ? 100 * clamp01(distancePx / thresholdPx) : 0;
}

/** Height of the room the indicator takes above the content: the full pull while refreshing. */
export function indicatorRoom(distancePx: number, maxPx: number, refreshing: boolean): number {
  return refreshing ? maxPx : distancePx;
}

/**
 * Offset of an indicator that follows the finger, from its resting place: `hiddenPx` above it at
 * distance 0, moving down with the pull, and at rest while refreshing.
 */
export function followOffset(distancePx: number, hiddenPx: number, refreshing: boolean): number {
  return refreshing ? 0 : distancePx - hiddenPx;
}
