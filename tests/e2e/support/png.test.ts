// The screenshot cutter's PNG reading and writing.

import QRCode from "qrcode";
import { describe, expect, it } from "vitest";
import { crop, decodePng, encodePng, type Image } from "./png";

function pixel(image: Image, x: number, y: number): number[] {
  const at = (y * image.width + x) * image.channels;
  return [...image.pixels.subarray(at, at + image.channels)];
}

describe("png", () => {
  it("reads a PNG written by another encoder (every row filter) and cuts a rectangle out", async () => {
    // A QR code: white quiet zone of 4 modules of 10 px, then the black finder pattern's corner.
    const file = await QRCode.toBuffer("orvyn", { scale: 10, margin: 4, errorCorrectionLevel: "L" });
    const image = decodePng(file);
    expect(image.width).toBe(image.height);
    expect(pixel(image, 5, 5).slice(0, 3)).toEqual([255, 255, 255]);
    expect(pixel(image, 45, 45).slice(0, 3)).toEqual([0, 0, 0]);
    const corner = crop(image, 35, 35, 20, 10);
    expect([corner.width, corner.height]).toEqual([20, 10]);
    expect(pixel(corner, 0, 0).slice(0, 3)).toEqual([255, 255, 255]);
    expect(pixel(corner, 19, 9).slice(0, 3)).toEqual([0, 0, 0]);
  });

  it("writes what it reads, and clips a rectangle that leaves the image", () => {
    const image: Image = { width: 3, height: 2, channels: 3, pixels: Buffer.from([...Array(18).keys()]) };
    expect(decodePng(encodePng(image))).toEqual(image);
    const clipped = crop(image, 2, 1, 5, 5);
    expect(clipped).toEqual({ width: 1, height: 1, channels: 3, pixels: Buffer.from([15, 16, 17]) });
    expect(() => decodePng(Buffer.from("not a png"))).toThrow("not a PNG file");
  });
});
