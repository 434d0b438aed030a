import {
  arrowOpacity,
  arrowRotation,
  followOffset,
  indicatorRoom,
  pullDistance,
  pullProgress,
  releaseRefreshes,
} from "./pullRules";

describe("pull distance", () => {
  it.each([
    // travel, factor, max, distance
    [0, 0.5, 80, 0],
    [-30, 0.5, 80, 0],
    [100, 0.5, 80, 50],
    [160, 0.5, 80, 80],
    [400, 0.5, 80, 80],
    [100, 0.5, 72, 50],
    [200, 0.5, 72, 72],
    [80, 0.45, 44, 36],
    [200, 0.45, 44, 44],
    [Number.NaN, 0.5, 80, 0],
    [Number.POSITIVE_INFINITY, 0.5, 80, 80],
  ])("travel %d × %d up to %d gives %d", (travel, factor, max, distance) => {
    expect(pullDistance(travel, factor, max)).toBeCloseTo(distance, 10);
  });
});

describe("release", () => {
  it.each([
    // the screens' thresholds: orders/lines/tickets 80 of 80, home/profile/plan 40, traffic 36
    [80, 80, true],
    [79.5, 80, false],
    [70, 80, false],
    [40, 40, true],
    [39.9, 40, false],
    [72, 40, true],
    [36, 36, true],
    [pullDistance(80, 0.45, 44), 36, true],
    [pullDistance(79, 0.45, 44), 36, false],
    [0, 0, false],
  ])("at %d with threshold %d refreshes: %s", (distance, threshold, refreshes) => {
    expect(releaseRefreshes(distance, threshold)).toBe(refreshes);
  });
});

describe("indicators", () => {
  it.each([
    [0, 0, 0],
    [40, 0.5, 90],
    [80, 1, 180],
    [120, 1, 180],
    [-5, 0, 0],
  ])("at %d of 80 the arrow shows opacity %d and turns %d°", (distance, opacity, degrees) => {
    expect(arrowOpacity(distance, 80)).toBe(opacity);
    expect(arrowRotation(distance, 80)).toBe(degrees);
  });

  it.each([
    [0, 0],
    [18, 50],
    [36, 100],
    [44, 100],
  ])("progress at %d of threshold 36 is %d %", (distance, percent) => {
    expect(pullProgress(distance, 36)).toBe(percent);
  });

  it("takes the full pull's room while refreshing, the pull's otherwise", () => {
    expect(indicatorRoom(30, 80, false)).toBe(30);
    expect(indicatorRoom(0, 80, true)).toBe(80);
  });

  it.each([
    [0, false, -40],
    [40, false, 0],
    [72, false, 32],
    [0, true, 0],
  ])("a following indicator at %d (refreshing: %s) sits at %d", (distance, refreshing, offset) => {
    expect(followOffset(distance, 40, refreshing)).toBe(offset);
  });
});
