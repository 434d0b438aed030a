import { describe, expect, it } from "vitest";
import { redactPath } from "./redact";

describe("path redaction", () => {
  it.each([
    [
      "/api/v1/client/subscribe?token=abc%2Fdef&flag=sing-box",
      "/api/v1/client/subscribe?token=***&flag=sing-box",
    ],
    ["/api/v1/client/app/getVersion?token=secret", "/api/v1/client/app/getVersion?token=***"],
    ["/x?flag=1&TOKEN=a&Token=b", "/x?flag=1&TOKEN=***&Token=***"],
    ["/x?%74oken=a", "/x?%74oken=***"],
    ["/x?tokens=a&mytoken=b", "/x?tokens=a&mytoken=b"],
    ["/api/v1/user/order/detail?trade_no=123", "/api/v1/user/order/detail?trade_no=123"],
    ["/api/v1/user/info", "/api/v1/user/info"],
    ["/x?token=a#frag", "/x?token=***#frag"],
  ])("%s is logged as %s", (path, expected) => {
    expect(redactPath(path)).toBe(expected);
  });
});
