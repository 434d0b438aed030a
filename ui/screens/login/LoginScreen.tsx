// Sign-in ("/login"): e-mail and password, then the home screen's connection tab.
import Box from "@mui/material/Box";
import TextField from "@mui/material/TextField";
import { useRef, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { BusyButton } from "../../components/Status";
import { serviceErrorText } from "../../services/errorText";
import { showToast } from "../../services/toast";
import { useSessionStore } from "../../stores/session";
import { AuthFrame } from "./AuthFrame";
import { useAuthForm } from "./authFormStore";
import { blurActiveElement, enterMovesTo } from "./focus";
import { LatestDomainRow } from "./LatestDomainRow";
import { PasswordField } from "./PasswordField";
import { hasErrors, validateLogin } from "./rules";
import { whiteFieldSx } from "./fieldSx";

const alertHelper = { formHelperText: { role: "alert" } } as const;

export function LoginScreen() {
  const navigate = useNavigate();
  const form = useAuthForm();
  const passwordRef = useRef<HTMLInputElement>(null);

  async function submit(event?: FormEvent) {
    event?.preventDefault();
    const s = useAuthForm.getState();
    if (s.loginLoading) return;
    const errors = validateLogin(s.loginEmail, s.loginPassword);
    if (hasErrors(errors)) {
      s.set({ loginErrors: errors });
      return;
    }
    s.set({ loginErrors: {}, loginLoading: true });
    try {
      await useSessionStore.getState().login(s.loginEmail.trim(), s.loginPassword);
    } catch (error) {
      useAuthForm.getState().set({ loginLoading: false });
      blurActiveElement();
      showToast(serviceErrorText(error), "error", 3500);
      return;
    }
    useAuthForm.getState().reset();
    void navigate("/", { replace: true, state: { tab: "home" } });
  }

  return (
    <AuthFrame
      title="登录"
      titleId="login-title"
      onBack={() => void navigate(-1)}
      prompt="还没有账号？"
      switchLabel="创建账号"
      onSwitch={() => void navigate("/register")}
      footer={<LatestDomainRow />}
    >
      <Box
        component="form"
        noValidate
        onSubmit={(event: FormEvent) => void submit(event)}
        sx={{ display: "flex", flexDirection: "column", gap: 2 }}
      >
        <TextField
          label="邮箱"
          name="email"
          type="email"
          autoComplete="email"
          fullWidth
          sx={whiteFieldSx}
          value={form.loginEmail}
          onChange={(event) => form.setLoginInput("email", event.target.value)}
          onKeyDown={enterMovesTo(passwordRef)}
          error={form.loginErrors.email !== undefined}
          helperText={form.loginErrors.email}
          slotProps={alertHelper}
        />
        <PasswordField
          label="密码"
          name="password"
          autoComplete="current-password"
          fullWidth
          sx={whiteFieldSx}
          inputRef={passwordRef}
          value={form.loginPassword}
          onChange={(event) => form.setLoginInput("password", event.target.value)}
          visible={form.loginPasswordVisible}
          onToggleVisible={() => form.set({ loginPasswordVisible: !form.loginPasswordVisible })}
          error={form.loginErrors.password !== undefined}
          helperText={form.loginErrors.password}
          slotProps={alertHelper}
        />
        <BusyButton
          type="submit"
          variant="contained"
          size="large"
          fullWidth
          busy={form.loginLoading}
          busyLabel="正在登录"
          sx={{ mt: 1, height: 48, borderRadius: "24px", fontSize: 16 }}
        >
          下一步
        </BusyButton>
      </Box>
    </AuthFrame>
  );
}
