// A password input with a button that shows or hides the text.
import IconButton from "@mui/material/IconButton";
import InputAdornment from "@mui/material/InputAdornment";
import TextField, { type TextFieldProps } from "@mui/material/TextField";
import { VisibilityIcon, VisibilityOffIcon } from "./icons";

export type PasswordFieldProps = Omit<TextFieldProps, "type"> & {
  visible: boolean;
  onToggleVisible: () => void;
};

export function PasswordField({ visible, onToggleVisible, slotProps, ...rest }: PasswordFieldProps) {
  return (
    <TextField
      {...rest}
      type={visible ? "text" : "password"}
      slotProps={{
        ...slotProps,
        input: {
          endAdornment: (
            <InputAdornment position="end">
              <IconButton
                edge="end"
                aria-label={visible ? "隐藏密码" : "显示密码"}
                onClick={onToggleVisible}
                onMouseDown={(event) => event.preventDefault()}
              >
                {visible ? <VisibilityOffIcon /> : <VisibilityIcon />}
              </IconButton>
            </InputAdornment>
          ),
        },
      }}
    />
  );
}
