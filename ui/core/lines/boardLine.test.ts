import { normalizeRate, parseSelectedLine, serializeLine, toBoardLine, type BoardLine } from "./boardLine";

const line: BoardLine = {
  id: 7,
  name: "🇭🇰 香港 01",
  type: "vless",
  tags: ["香港", "IEPL"],
  isOnline: true,
  rate: 1.5,
};

describe("stored line form", () => {
  it("writes exactly id, name, type, tags, is_online, rate in this order", () => {
    expect(serializeLine(line)).toBe(
      '{"id":7,"name":"🇭🇰 香港 01","type":"vless","tags":["香港","IEPL"],"is_online":true,"rate":1.5}',
    );
  });

  it("reads back what it wrote", () => {
    expect(parseSelectedLine(serializeLine(line))).toEqual(line);
  });

  it.each([
    ["empty", ""],
    ["blank", "  \n "],
    ["not JSON", "{id: 1"],
    ["JSON but not an object", '["a"]'],
    ["no name", '{"id":1,"type":"vless"}'],
    ["blank name", '{"id":1,"name":"   "}'],
    ["null", null],
  ])("gives no line for %s", (_label, text) => {
    expect(parseSelectedLine(text)).toBeNull();
  });

  it("trims and converts every member", () => {
    const parsed = parseSelectedLine(
      '{"id":"12","name":"  日本 02 ","type":" Hysteria2 ","tags":[" 日本 ","",3,"  "],"is_online":"1","rate":"2"}',
    );
    expect(parsed).toEqual({
      id: 12,
      name: "日本 02",
      type: "Hysteria2",
      tags: ["日本", "3"],
      isOnline: true,
      rate: 2,
    });
  });

  it("fills absent members with their defaults", () => {
    expect(parseSelectedLine('{"name":"x","tags":"香港"}')).toEqual({
      id: 0,
      name: "x",
      type: "",
      tags: [],
      isOnline: false,
      rate: 1,
    });
  });

  it.each([
    [true, true],
    [1, true],
    ["1", true],
    [false, false],
    [0, false],
    ["true", false],
    [2, false],
    [null, false],
  ])("is_online %j counts as %s", (value, expected) => {
    expect(toBoardLine({ name: "a", is_online: value })?.isOnline).toBe(expected);
  });
});

describe("rate", () => {
  it.each([
    [2, 2],
    [0.5, 0.5],
    ["1.5", 1.5],
    [0, 1],
    [-2, 1],
    ["fast", 1],
    [null, 1],
    [Number.POSITIVE_INFINITY, 1],
    [Number.NaN, 1],
    ["", 1],
  ])("%j becomes %s", (value, expected) => {
    expect(normalizeRate(value)).toBe(expected);
  });
});
