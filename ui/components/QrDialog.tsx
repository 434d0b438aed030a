// The payment QR code: a dialog that is open while there is content, drawing the trimmed content
// as a 768 px image with a quiet zone of 2 modules. Until the image is ready (or when drawing
// fails) a spinner shows in its place. Closing only reports it; the owner clears the content.
import Box from "@mui/material/Box";
import CircularProgress from "@mui/material/CircularProgress";
import Dialog from "@mui/material/Dialog";
import IconButton from "@mui/material/IconButton";
import Typography from "@mui/material/Typography";
import QRCode from "qrcode";
import { useEffect, useId, useState } from "react";
import { CloseIcon } from "./icons";
import { kitColors } from "./palette";

export const qrImageWidthPx = 768;
export const qrQuietZoneModules = 2;

export interface QrDialogProps {
  content: string | null;
  onClose: () => void;
}

interface DrawnImage {
  source: string;
  url: string;
}

export function QrDialog({ content, onClose }: QrDialogProps) {
  const titleId = useId();
  const open = content !== null;
  const text = content?.trim() ?? null;
  // The last content shown stays drawn while the dialog fades out.
  const [shownText, setShownText] = useState<string | null>(text);
  const [image, setImage] = useState<DrawnImage | null>(null);

  useEffect(() => {
    if (text === null) {
      return;
    }
    setShownText(text);
    let current = true;
    QRCode.toDataURL(text, { width: qrImageWidthPx, margin: qrQuietZoneModules })
      .then((url) => {
        if (current) setImage({ source: text, url });
      })
      .catch(() => {
        // Nothing to draw: the spinner stays.
      });
    return () => {
      current = false;
    };
  }, [text]);

  const ready = image !== null && image.source === (text ?? shownText);

  return (
    <Dialog
      open={open}
      onClose={onClose}
      aria-labelledby={titleId}
      slotProps={{
        paper: {
          sx: {
            width: "calc(100% - 48px)",
            maxWidth: 342,
            m: 3,
            borderRadius: "16px",
            "&:focus": { outline: "none" },
          },
        },
      }}
    >
      <Box sx={{ display: "flex", alignItems: "center", px: 2.5, pt: 2, pb: 1 }}>
        <Typography id={titleId} component="h2" sx={{ flex: "1 1 auto", fontSize: 17, fontWeight: 600 }}>
          支付二维码
        </Typography>
        <IconButton aria-label="关闭" onClick={onClose} size="small" sx={{ color: kitColors.secondary }}>
          <CloseIcon />
        </IconButton>
      </Box>
      <Box sx={{ display: "flex", justifyContent: "center", alignItems: "center", px: 3, pb: 3 }}>
        <Box
          sx={{
            width: "100%",
            maxWidth: 264,
            aspectRatio: "1 / 1",
            display: "flex",
            justifyContent: "center",
            alignItems: "center",
            borderRadius: "12px",
            bgcolor: kitColors.surface,
            border: `1px solid ${kitColors.divider}`,
            overflow: "hidden",
          }}
        >
          {ready ? (
            <Box
              component="img"
              src={image.url}
              alt="二维码"
              width={qrImageWidthPx}
              height={qrImageWidthPx}
              sx={{ width: "100%", height: "100%", display: "block" }}
            />
          ) : (
            <CircularProgress aria-label="二维码加载中" />
          )}
        </Box>
      </Box>
    </Dialog>
  );
}
