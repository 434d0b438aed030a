// A polite live region of its own, visually hidden and in the page from the start, for a notice
// whose visible form arrives with its text (a snackbar): the region is there before the text,
// so the text is announced; the visible form is then hidden from assistive technology. It stays
// exposed while a modal is open.
import { Fragment, useRef } from "react";
import { VisuallyHidden } from "./Layout";
import { useStayExposed } from "./useStayExposed";

export interface AnnouncerProps {
  text: string | null;
  /** Changes for every notice, so that the same text shown again is announced again. */
  noticeKey?: number;
}

export function Announcer({ text, noticeKey = 0 }: AnnouncerProps) {
  const region = useRef<HTMLSpanElement | null>(null);
  useStayExposed(region);
  return (
    <VisuallyHidden ref={region} role="status" aria-live="polite" aria-atomic="true">
      {text ? <Fragment key={noticeKey}>{text}</Fragment> : ""}
    </VisuallyHidden>
  );
}
