// Registration ("/register"): an address built from a user name and a mail domain, a code sent to
// it, a password twice and an optional inviter code.
import Box from "@mui/material/Box";
import TextField from "@mui/material/TextField";
import { useRef, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { sendEmailVerify } from "../../account";
import { BusyButton } from "../../components/Status";
import { serviceErrorText } from "../../services/errorText";
import { usePageWork } from "../../services/windowVisibility";
import { showToast } from "../../services/toast";
import { useSessionStore } from "../../stores/session";
import { AuthFrame } from "../login/AuthFrame";
import { useAuthForm } from "../login/authFormStore";
import { blurActiveElement, enterMovesTo } from "../login/focus";
import { useGuestConfig } from "../login/guestQueries";
import { PasswordField } from "../login/PasswordField";
import {
  BUILT_IN_MAIL_DOMAINS,
  CODE_COUNTDOWN_MS,
  COUNTDOWN_TICK_MS,
  countdownSeconds,
  hasErrors,
  registerEmail,
  registerEmailError,
  replaceDomains,
  sendCodeLabel,
  validateRegister,
} from "../login/rules";
import { EmailBlock } from "./EmailBlock";
import { useNow } from "./useNow";
import { whiteFieldSx } from "../login/fieldSx";

const alertHelper = { formHelperText: { role: "alert" } } as const;

export function RegisterScreen() {
  const navigate = useNavigate();
  const form = useAuthForm();
  const whitelist = useGuestConfig()?.emailWhitelistSuffix;
  const { domains, index: domainIndex } = replaceDomains(
    { domains: BUILT_IN_MAIL_DOMAINS, index: form.registerDomainIndex },
    whitelist,
  );
  const domain = domains[domainIndex] ?? "";
  // The countdown's deadline sits in the form store: a window shown again reads the time anew.
  const { countdowns } = usePageWork();
  const now = useNow(form.registerCountdownUntil > Date.now() && countdowns, COUNTDOWN_TICK_MS);
  const secondsLeft = countdownSeconds(form.registerCountdownUntil, now);

  const localRef = useRef<HTMLInputElement>(null);
  const codeRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  const confirmRef = useRef<HTMLInputElement>(null);
  const inviteRef = useRef<HTMLInputElement>(null);

  async function sendCode() {
    const s = useAuthForm.getState();
    if (
      s.registerSendingCode ||
      s.registerLoading ||
      countdownSeconds(s.registerCountdownUntil, Date.now()) > 0
    ) {
      return;
    }
    const emailError = registerEmailError(s.registerEmailLocal, domain);
    if (emailError !== undefined) {
      s.set({ registerErrors: { ...s.registerErrors, email: emailError } });
      return;
    }
    const { email: _cleared, ...others } = s.registerErrors;
    s.set({ registerErrors: others, registerSendingCode: true });
    try {
      await sendEmailVerify(registerEmail(s.registerEmailLocal, domain));
    } catch (error) {
      const { email: _dropped, ...rest } = useAuthForm.getState().registerErrors;
      useAuthForm.getState().set({ registerSendingCode: false, registerErrors: rest });
      blurActiveElement();
      showToast(serviceErrorText(error), "error", 3500);
      return;
    }
    useAuthForm
      .getState()
      .set({ registerSendingCode: false, registerCountdownUntil: Date.now() + CODE_COUNTDOWN_MS });
    showToast("验证码已发送", "status", 2000);
  }

  async function submit(event?: FormEvent) {
    event?.preventDefault();
    const s = useAuthForm.getState();
    if (s.registerLoading) return;
    const errors = validateRegister({
      emailLocal: s.registerEmailLocal,
      domain,
      verificationCode: s.registerVerificationCode,
      password: s.registerPassword,
      confirmPassword: s.registerConfirmPassword,
    });
    if (hasErrors(errors)) {
      s.set({ registerErrors: errors });
      return;
    }
    s.set({ registerErrors: {}, registerLoading: true });
    try {
      await useSessionStore
        .getState()
        .register(
          registerEmail(s.registerEmailLocal, domain),
          s.registerPassword,
          s.registerVerificationCode.trim(),
          s.registerInviteCode.trim(),
        );
    } catch (error) {
      useAuthForm.getState().set({ registerLoading: false, registerErrors: {} });
      blurActiveElement();
      showToast(serviceErrorText(error), "error", 3500);
      return;
    }
    showToast("注册成功");
    useAuthForm.getState().reset();
    void navigate("/", { replace: true, state: { tab: "home" } });
  }

  const toLogin = () => void navigate("/login");
  const errors = form.registerErrors;

  return (
    <AuthFrame
      title="创建账号"
      titleId="register-title"
      onBack={toLogin}
      prompt="已有账号？"
      switchLabel="登录"
      onSwitch={toLogin}
    >
      <Box
        component="form"
        noValidate
        onSubmit={(event: FormEvent) => void submit(event)}
        sx={{ display: "flex", flexDirection: "column", gap: 2 }}
      >
        <EmailBlock
          local={form.registerEmailLocal}
          onLocalChange={form.setRegisterEmailLocal}
          onLocalKeyDown={enterMovesTo(codeRef)}
          localRef={localRef}
          domains={domains}
          domainIndex={domainIndex}
          onDomainChange={form.setRegisterDomainIndex}
          error={errors.email}
          focusLocal={() => localRef.current?.focus()}
        />
        <Box role="group" aria-label="邮箱验证码" sx={{ display: "flex", alignItems: "flex-start", gap: 1 }}>
          <TextField
            label="邮箱验证码"
            name="emailCode"
            autoComplete="one-time-code"
            fullWidth
            sx={whiteFieldSx}
            inputRef={codeRef}
            value={form.registerVerificationCode}
            onChange={(event) => form.setRegisterCode(event.target.value)}
            onKeyDown={enterMovesTo(passwordRef)}
            error={errors.verificationCode !== undefined}
            helperText={errors.verificationCode}
            slotProps={{ ...alertHelper, htmlInput: { inputMode: "numeric" } }}
          />
          <BusyButton
            variant="outlined"
            busy={form.registerSendingCode}
            busyLabel="正在发送验证码"
            disabled={form.registerLoading || secondsLeft > 0}
            onClick={() => void sendCode()}
            sx={{
              flexShrink: 0,
              height: 56,
              minWidth: 116,
              px: 1.5,
              borderRadius: "12px",
              whiteSpace: "nowrap",
            }}
          >
            {sendCodeLabel(secondsLeft)}
          </BusyButton>
        </Box>
        <PasswordField
          label="密码"
          name="password"
          autoComplete="new-password"
          fullWidth
          sx={whiteFieldSx}
          inputRef={passwordRef}
          value={form.registerPassword}
          onChange={(event) => form.setRegisterPassword(event.target.value)}
          onKeyDown={enterMovesTo(confirmRef)}
          visible={form.registerPasswordVisible}
          onToggleVisible={() => form.set({ registerPasswordVisible: !form.registerPasswordVisible })}
          error={errors.password !== undefined}
          helperText={errors.password}
          slotProps={alertHelper}
        />
        <PasswordField
          label="确认密码"
          name="confirmPassword"
          autoComplete="new-password"
          fullWidth
          sx={whiteFieldSx}
          inputRef={confirmRef}
          value={form.registerConfirmPassword}
          onChange={(event) => form.setRegisterConfirmPassword(event.target.value)}
          onKeyDown={enterMovesTo(inviteRef)}
          visible={form.registerConfirmPasswordVisible}
          onToggleVisible={() =>
            form.set({ registerConfirmPasswordVisible: !form.registerConfirmPasswordVisible })
          }
          error={errors.confirmPassword !== undefined}
          helperText={errors.confirmPassword}
          slotProps={alertHelper}
        />
        <TextField
          label="邀请人（选填）"
          name="inviteCode"
          autoComplete="off"
          fullWidth
          sx={whiteFieldSx}
          inputRef={inviteRef}
          value={form.registerInviteCode}
          onChange={(event) => form.setRegisterInviteCode(event.target.value)}
        />
        <BusyButton
          type="submit"
          variant="contained"
          size="large"
          fullWidth
          busy={form.registerLoading}
          busyLabel="正在创建账号"
          sx={{ mt: 1, height: 48, borderRadius: "24px", fontSize: 16 }}
        >
          创建账号
        </BusyButton>
      </Box>
    </AuthFrame>
  );
}
