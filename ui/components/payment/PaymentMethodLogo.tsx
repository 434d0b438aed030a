// A payment method's logo: 22.4 px high, at most 76.8 px wide.
import Box from "@mui/material/Box";
import { createSvgIcon } from "@mui/material/utils";
import { useState } from "react";
import type { PaymentMethod } from "../../account";
import alipayLogo from "../../assets/ic_payment_alipay.svg";
import wechatLogo from "../../assets/ic_payment_wechat.svg";
import { methodLogo } from "./methodLogo";

const logoHeight = 22.4;
const logoMaxWidth = 76.8;

const PaymentIcon = createSvgIcon(
  <path d="M20 4H4c-1.11 0-1.99.89-1.99 2L2 18c0 1.11.89 2 2 2h16c1.11 0 2-.89 2-2V6c0-1.11-.89-2-2-2m0 14H4v-6h16zm0-10H4V6h16z" />,
  "Payment",
);

function LogoImage({ src, onError }: { src: string; onError?: () => void }) {
  return (
    <Box
      component="img"
      src={src}
      alt=""
      onError={onError}
      sx={{
        display: "block",
        height: logoHeight,
        width: "auto",
        maxWidth: logoMaxWidth,
        objectFit: "contain",
      }}
    />
  );
}

export function PaymentMethodLogo({ method }: { method: Pick<PaymentMethod, "payment" | "name" | "icon"> }) {
  const logo = methodLogo(method);
  // A remote icon that does not load gives way to the generic one.
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  if (logo.kind === "alipay") {
    return <LogoImage src={alipayLogo} />;
  }
  if (logo.kind === "wechat") {
    return <LogoImage src={wechatLogo} />;
  }
  if (logo.kind === "remote" && failedSrc !== logo.src) {
    return <LogoImage src={logo.src} onError={() => setFailedSrc(logo.src)} />;
  }
  return <PaymentIcon aria-hidden sx={{ fontSize: logoHeight, color: "#6B7280", display: "block" }} />;
}
