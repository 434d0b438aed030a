// The code dialog of the endpoint diagnostics. Three wrong codes close it; closing it in any way
// forgets the field and the attempts.
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import TextField from "@mui/material/TextField";
import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { isDebugAccessCode } from "../../account";
import { submitCode, type CodeEntry } from "./rules";

const emptyEntry: CodeEntry = { code: "", failedAttempts: 0 };

export function UnlockDialog({
  open,
  onClose,
  isAccessCode = isDebugAccessCode,
}: {
  open: boolean;
  onClose: () => void;
  isAccessCode?: (input: string) => boolean;
}) {
  const navigate = useNavigate();
  const [entry, setEntry] = useState(emptyEntry);

  const close = () => {
    setEntry(emptyEntry);
    onClose();
  };

  const confirm = (event?: FormEvent) => {
    event?.preventDefault();
    const { outcome, entry: next } = submitCode(entry, isAccessCode);
    setEntry(next);
    if (outcome === "unlocked") {
      close();
      void navigate("/debug/api-endpoint");
    } else if (outcome === "closed") {
      close();
    }
  };

  return (
    <Dialog open={open} onClose={close} aria-labelledby="unlock-dialog-title" maxWidth="xs" fullWidth>
      <form onSubmit={confirm} noValidate>
        <DialogTitle id="unlock-dialog-title">输入调试密码</DialogTitle>
        <DialogContent>
          <TextField
            type="password"
            placeholder="密码"
            fullWidth
            autoFocus
            autoComplete="off"
            value={entry.code}
            onChange={(e) => setEntry({ ...entry, code: e.target.value })}
            slotProps={{ htmlInput: { "aria-label": "密码" } }}
            sx={{ mt: 1 }}
          />
        </DialogContent>
        <DialogActions>
          <Button onClick={close}>取消</Button>
          <Button type="submit" variant="contained">
            确定
          </Button>
        </DialogActions>
      </form>
    </Dialog>
  );
}
