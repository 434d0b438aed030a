// The e-mail block of registration: user name, a fixed "@", and a button that opens the list of
// mail domains. Choosing a domain puts the focus back on the user name; Escape or a press outside
// closes the list and the focus goes back to the button.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import FormHelperText from "@mui/material/FormHelperText";
import InputBase from "@mui/material/InputBase";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import Typography from "@mui/material/Typography";
import { useRef, useState, type KeyboardEventHandler, type Ref } from "react";
import { kitColors } from "../../components/palette";
import { CheckIcon, ExpandMoreIcon } from "../login/icons";

export interface EmailBlockProps {
  local: string;
  onLocalChange: (value: string) => void;
  onLocalKeyDown: KeyboardEventHandler;
  localRef: Ref<HTMLInputElement>;
  domains: readonly string[];
  domainIndex: number;
  onDomainChange: (index: number) => void;
  error: string | undefined;
  focusLocal: () => void;
}

export function EmailBlock(props: EmailBlockProps) {
  const { domains, domainIndex, error } = props;
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const domain = domains[domainIndex] ?? "";

  // Where the focus goes once the list has closed (the list keeps it while it is open).
  const focusAfterClose = useRef<"button" | "local">("button");

  function closeToButton() {
    focusAfterClose.current = "button";
    setOpen(false);
  }

  function choose(index: number) {
    props.onDomainChange(index);
    focusAfterClose.current = "local";
    setOpen(false);
  }

  function afterClose() {
    if (focusAfterClose.current === "local") props.focusLocal();
    else buttonRef.current?.focus();
  }

  return (
    <Box role="group" aria-labelledby="register-email-label">
      <Typography
        id="register-email-label"
        component="span"
        sx={{ display: "block", fontSize: 13, color: kitColors.secondary, mb: 0.75 }}
      >
        电子邮箱
      </Typography>
      <Box
        sx={{
          display: "flex",
          alignItems: "center",
          gap: 0.5,
          height: 56,
          pl: 1.75,
          pr: 0.5,
          borderRadius: "12px",
          border: "1px solid",
          borderColor: error ? "error.main" : "rgba(0, 0, 0, 0.23)",
          bgcolor: kitColors.surface,
          "&:focus-within": {
            borderColor: error ? "error.main" : "primary.main",
            borderWidth: 2,
            pl: "13px",
          },
        }}
      >
        <InputBase
          placeholder="用户名"
          value={props.local}
          onChange={(event) => props.onLocalChange(event.target.value)}
          onKeyDown={props.onLocalKeyDown}
          inputRef={props.localRef}
          error={error !== undefined}
          slotProps={{
            input: {
              autoComplete: "username",
              name: "username",
              "aria-label": "用户名",
              "aria-invalid": error !== undefined,
              "aria-describedby": "register-email-hint",
            },
          }}
          sx={{ flex: 1, minWidth: 0, fontSize: 16 }}
        />
        <Typography aria-hidden sx={{ color: kitColors.secondary, fontSize: 16 }}>
          @
        </Typography>
        <Button
          ref={buttonRef}
          aria-label={`邮箱域名 ${domain}`}
          aria-haspopup="listbox"
          aria-expanded={open}
          onClick={() => setOpen(true)}
          endIcon={<ExpandMoreIcon />}
          sx={{
            flexShrink: 1,
            minWidth: 0,
            maxWidth: 170,
            color: kitColors.text,
            fontSize: 15,
            fontWeight: 500,
            textTransform: "none",
            "& .MuiButton-endIcon": { ml: 0.25 },
          }}
        >
          <Box component="span" sx={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
            {domain}
          </Box>
        </Button>
      </Box>
      <FormHelperText
        id="register-email-hint"
        error={error !== undefined}
        role={error ? "alert" : undefined}
        sx={{ mx: 1.75 }}
      >
        {error ?? "完整地址为用户名 @ 所选域名"}
      </FormHelperText>
      <Menu
        open={open}
        anchorEl={buttonRef.current}
        onClose={closeToButton}
        disableRestoreFocus
        anchorOrigin={{ vertical: "bottom", horizontal: "right" }}
        transformOrigin={{ vertical: "top", horizontal: "right" }}
        slotProps={{
          list: { role: "listbox", "aria-label": "选择邮箱域名" },
          transition: { onExited: afterClose },
          paper: { sx: { maxHeight: 320, minWidth: 200, borderRadius: "12px" } },
        }}
      >
        {domains.map((name, index) => (
          <MenuItem
            key={name}
            role="option"
            aria-selected={index === domainIndex}
            selected={index === domainIndex}
            autoFocus={index === domainIndex}
            onClick={() => choose(index)}
            sx={{ fontSize: 15, justifyContent: "space-between", gap: 2 }}
          >
            {name}
            {index === domainIndex && <CheckIcon fontSize="small" sx={{ color: "primary.main" }} />}
          </MenuItem>
        ))}
      </Menu>
    </Box>
  );
}
