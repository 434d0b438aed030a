// The sheet that moves commission into the account balance. Its field starts empty each time it
// opens; while a transfer runs it cannot be dismissed.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import InputAdornment from "@mui/material/InputAdornment";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useEffect, useId, useState } from "react";
import { BottomSheet } from "../../components/BottomSheet";
import { FormSheetActions } from "../../components/FormSheetActions";
import { kitColors } from "../../components/palette";
import { yuanTwoDecimals } from "../../components/payment/priceFormat";
import { cnyText } from "../profile/rules";
import { amountCents, canTransfer, cleanAmountInput } from "./rules";

export interface TransferSheetProps {
  open: boolean;
  balanceCents: number;
  transferring: boolean;
  onClose: () => void;
  onConfirm: (amountCents: number) => void;
}

export function TransferSheet({ open, balanceCents, transferring, onClose, onConfirm }: TransferSheetProps) {
  const formId = useId();
  const [amount, setAmount] = useState("");
  useEffect(() => {
    if (open) {
      setAmount("");
    }
  }, [open]);

  const cents = amountCents(amount);
  const allowed = canTransfer(cents, balanceCents, transferring);
  return (
    <BottomSheet
      open={open}
      onClose={onClose}
      dismissible={!transferring}
      title="转入账户余额"
      actions={
        <FormSheetActions
          formId={formId}
          submitLabel="确认转入"
          submitDisabled={!allowed}
          busy={transferring}
          busyLabel="正在确认转入"
          onCancel={onClose}
        />
      }
    >
      <Box
        component="form"
        id={formId}
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (allowed) {
            onConfirm(cents);
          }
        }}
        sx={{ display: "grid", gap: 2, pb: 1 }}
      >
        <Typography sx={{ fontSize: 14, color: kitColors.secondary }}>
          将佣金转入账户余额，转入后可用于支付订单。
        </Typography>
        <Box sx={{ display: "flex", justifyContent: "space-between", fontSize: 14 }}>
          <Typography component="span" sx={{ fontSize: 14, color: kitColors.secondary }}>
            可转入
          </Typography>
          <Typography component="span" sx={{ fontSize: 14, fontWeight: 600 }}>
            {cnyText(balanceCents)}
          </Typography>
        </Box>
        <Box sx={{ display: "flex", gap: 1, alignItems: "flex-start" }}>
          <TextField
            label="转入金额"
            placeholder="0.00"
            value={amount}
            disabled={transferring}
            onChange={(e) => setAmount(cleanAmountInput(e.target.value))}
            fullWidth
            slotProps={{
              inputLabel: { shrink: true },
              htmlInput: { inputMode: "decimal" },
              input: { startAdornment: <InputAdornment position="start">CN¥</InputAdornment> },
            }}
          />
          <Button
            variant="outlined"
            disabled={transferring || balanceCents <= 0}
            onClick={() => setAmount(yuanTwoDecimals(balanceCents))}
            sx={{ flexShrink: 0, height: 56 }}
          >
            全部转入
          </Button>
        </Box>
      </Box>
    </BottomSheet>
  );
}
