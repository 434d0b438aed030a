// The range text's font size: the largest from 14 to 24 px (to a quarter pixel) at which the
// text fits in 90% of its card's width. Measured with a hidden copy of the text.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { fittedFontSize } from "./rules";

export function useFittedFontSize(
  text: string,
  container: RefObject<HTMLElement | null>,
): {
  fontSize: number;
  measureRef: RefObject<HTMLSpanElement | null>;
} {
  const measureRef = useRef<HTMLSpanElement | null>(null);
  const [width, setWidth] = useState(0);
  const [fontSize, setFontSize] = useState(24);

  useLayoutEffect(() => {
    const element = container.current;
    if (!element) {
      return;
    }
    setWidth(element.clientWidth);
    if (typeof ResizeObserver === "undefined") {
      return;
    }
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [container]);

  useLayoutEffect(() => {
    const probe = measureRef.current;
    if (!probe || width <= 0) {
      return;
    }
    const widthAt = (size: number) => {
      probe.style.fontSize = `${size}px`;
      return probe.getBoundingClientRect().width;
    };
    setFontSize(fittedFontSize(widthAt, width * 0.9));
  }, [text, width]);

  return { fontSize, measureRef };
}
