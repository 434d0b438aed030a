// What the balance is for.
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogContentText from "@mui/material/DialogContentText";
import DialogTitle from "@mui/material/DialogTitle";
import { cnyText } from "./rules";

export function BalanceDialog({
  open,
  balanceCents,
  onClose,
}: {
  open: boolean;
  balanceCents: number;
  onClose: () => void;
}) {
  return (
    <Dialog
      open={open}
      onClose={onClose}
      aria-labelledby="balance-dialog-title"
      aria-describedby="balance-dialog-text"
      maxWidth="xs"
      fullWidth
    >
      <DialogTitle id="balance-dialog-title">{`您的余额：${cnyText(balanceCents)}`}</DialogTitle>
      <DialogContent>
        <DialogContentText id="balance-dialog-text">
          支付时会自动先扣除余额中的款项，再支付余下部分的金额。 余额不能提现，只能作消费用途。
        </DialogContentText>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>返回</Button>
        <Button variant="contained" onClick={onClose}>
          好
        </Button>
      </DialogActions>
    </Dialog>
  );
}
