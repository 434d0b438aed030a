// The sheet that starts a new ticket. Its fields start empty each time it opens; while the ticket
// is being submitted nothing in it can be changed and it cannot be dismissed.
import Box from "@mui/material/Box";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useEffect, useId, useRef, useState } from "react";
import { BottomSheet } from "../../components/BottomSheet";
import { FormSheetActions } from "../../components/FormSheetActions";
import { NoticeLine } from "../../components/NoticeLine";
import { kitColors } from "../../components/palette";
import type { Notice } from "../../components/useNotice";
import { validateNewTicket, type NewTicketErrors } from "./rules";

export interface CreateTicketSheetProps {
  open: boolean;
  creating: boolean;
  /** The sheet's own error notices. */
  notice: Notice | null;
  onClose: () => void;
  onSubmit: (title: string, content: string) => void;
}

export function CreateTicketSheet({ open, creating, notice, onClose, onSubmit }: CreateTicketSheetProps) {
  const formId = useId();
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [errors, setErrors] = useState<NewTicketErrors>({});
  const titleInput = useRef<HTMLInputElement>(null);
  const contentInput = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    if (open) {
      setTitle("");
      setContent("");
      setErrors({});
    }
  }, [open]);

  const submit = () => {
    const found = validateNewTicket(title, content);
    setErrors(found);
    if (found.title) {
      titleInput.current?.focus();
    } else if (found.content) {
      contentInput.current?.focus();
    } else {
      onSubmit(title.trim(), content.trim());
    }
  };

  return (
    <BottomSheet
      open={open}
      onClose={onClose}
      dismissible={!creating}
      title="新增聊天"
      actions={
        <FormSheetActions
          formId={formId}
          submitLabel="提交"
          busy={creating}
          busyLabel="正在提交"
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
          submit();
        }}
        sx={{ display: "grid", gap: 2, pb: 1 }}
      >
        <Typography sx={{ fontSize: 14, color: kitColors.secondary }}>
          请填写标题与查询内容，客服将尽快回复。
        </Typography>
        <TextField
          label="标题"
          placeholder="简述您的问题"
          value={title}
          disabled={creating}
          inputRef={titleInput}
          error={errors.title !== undefined}
          helperText={errors.title}
          onChange={(e) => {
            setTitle(e.target.value);
            setErrors((s) => ({ ...s, title: undefined }));
          }}
          slotProps={{ inputLabel: { shrink: true } }}
          fullWidth
        />
        <TextField
          label="查询内容"
          placeholder="请详细描述问题、使用的客户端版本与出现时间等"
          value={content}
          disabled={creating}
          inputRef={contentInput}
          error={errors.content !== undefined}
          helperText={errors.content}
          onChange={(e) => {
            setContent(e.target.value);
            setErrors((s) => ({ ...s, content: undefined }));
          }}
          multiline
          minRows={4}
          maxRows={8}
          slotProps={{ inputLabel: { shrink: true } }}
          fullWidth
        />
      </Box>
      <NoticeLine notice={notice} bottom={160} />
    </BottomSheet>
  );
}
