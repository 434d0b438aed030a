import { readFlag, readText } from "./settingsKeys";

describe("reading stored values", () => {
  it.each([
    [undefined, false],
    [null, false],
    [false, false],
    [0, false],
    ["", false],
    [true, true],
    [1, true],
    [-1, true],
    ["false", true],
    ["0", true],
    [{}, true],
    [[], true],
  ])("flag %j reads %s", (value, flag) => {
    expect(readFlag(value)).toBe(flag);
  });

  it.each([
    [undefined, ""],
    [null, ""],
    ["", ""],
    [" text ", " text "],
    [12, "12"],
    [false, "false"],
    [{ id: 1 }, '{"id":1}'],
  ])("text %j reads %j", (value, text) => {
    expect(readText(value)).toBe(text);
  });
});
