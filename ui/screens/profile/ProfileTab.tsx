import type { JSX } from "react";

/** The "我的" tab of the home screen: account, subscription and menu cards. */
export function ProfileTab(): JSX.Element {
  return <section aria-label="我的" />;
}
