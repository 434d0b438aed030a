// Account settings, "/account": the sign-in e-mail and the password change.
import Box from "@mui/material/Box";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { createSvgIcon } from "@mui/material/utils";
import { useEffect, useRef, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { changePassword } from "../../account";
import { ScreenFrame, TopBar } from "../../components/Layout";
import { kitColors } from "../../components/palette";
import { BusyButton, LoadingState } from "../../components/Status";
import { useUserInfoQuery } from "../../services/accountQueries";
import { serviceErrorText } from "../../services/errorText";
import { showToast } from "../../services/toast";
import { useSessionStore } from "../../stores/session";
import { signedOutText, submitPasswordChange, usePasswordForm } from "./passwordForm";
import { PasswordField } from "./PasswordField";
import {
  avatarLetter,
  displayNameOf,
  emailText,
  userInfoFallback,
  type PasswordField as Field,
} from "./rules";

const MailIcon = createSvgIcon(
  <path d="M20 4H4c-1.1 0-1.99.9-1.99 2L2 18c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V6c0-1.1-.9-2-2-2m0 4-8 5-8-5V6l8 5 8-5z" />,
  "Mail",
);

const fields: { field: Field; label: string; placeholder: string; autoComplete: string }[] = [
  {
    field: "currentPassword",
    label: "目前密码",
    placeholder: "输入目前密码",
    autoComplete: "current-password",
  },
  { field: "newPassword", label: "新密码", placeholder: "至少 8 个字符", autoComplete: "new-password" },
  {
    field: "confirmPassword",
    label: "确认新密码",
    placeholder: "再次输入新密码",
    autoComplete: "new-password",
  },
];

const userInfoErrorText = (error: unknown) => serviceErrorText(error, userInfoFallback);

export function AccountScreen() {
  const navigate = useNavigate();
  const authData = useSessionStore((s) => s.authData);
  const userInfo = useUserInfoQuery();
  const form = usePasswordForm();
  const inputs = useRef<Partial<Record<Field, HTMLInputElement | null>>>({});
  const goProfile = () => void navigate("/", { state: { tab: "profile" } });

  useEffect(() => {
    if (authData.trim() === "") {
      showToast(signedOutText, "error");
    }
    // Only when the screen opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Once per failure: each failed read has its own time.
  useEffect(() => {
    if (userInfo.isError) {
      showToast(userInfoErrorText(userInfo.error), "error");
    }
  }, [userInfo.isError, userInfo.error, userInfo.errorUpdatedAt]);

  const submit = async () => {
    await submitPasswordChange({
      authData: () => useSessionStore.getState().authData,
      changePassword,
      notify: (text, tone) => showToast(text, tone),
      done: goProfile,
      errorText: serviceErrorText,
    });
    const { errors } = usePasswordForm.getState();
    const firstInvalid = fields.find((f) => errors[f.field] !== undefined);
    if (firstInvalid) {
      inputs.current[firstInvalid.field]?.focus();
    }
  };

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    void submit();
  };

  const email = userInfo.data?.email.trim() ?? "";
  const letter = avatarLetter(email);

  return (
    <ScreenFrame labelledBy="account-title">
      <TopBar title="账号设置" titleId="account-title" ariaLabel="账号设置" onBack={goProfile} />
      <Box sx={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 1.5, p: 2 }}>
        <Paper component="section" aria-label="登录账号" elevation={0} sx={{ p: 2 }}>
          {userInfo.isPending && userInfo.fetchStatus !== "idle" && email === "" ? (
            <LoadingState label="正在载入账号" size={24} />
          ) : (
            <Box sx={{ display: "flex", alignItems: "center", gap: 1.5 }}>
              <Box
                role="img"
                aria-label={`账号头像 ${letter}`}
                sx={{
                  width: 56,
                  height: 56,
                  borderRadius: "50%",
                  bgcolor: kitColors.primary,
                  color: "#FFFFFF",
                  fontSize: 24,
                  fontWeight: 600,
                  display: "flex",
                  alignItems: "center",
                  justifyContent: "center",
                  flexShrink: 0,
                }}
              >
                <span aria-hidden>{letter}</span>
              </Box>
              <Box sx={{ minWidth: 0 }}>
                <Typography
                  component="h2"
                  sx={{ fontSize: 18, fontWeight: 600, color: kitColors.text }}
                  noWrap
                >
                  {displayNameOf(email)}
                </Typography>
                <Typography sx={{ fontSize: 12, color: kitColors.secondary }}>登录账号</Typography>
                <Box sx={{ display: "flex", alignItems: "center", gap: 0.75, color: kitColors.secondary }}>
                  <MailIcon aria-hidden sx={{ fontSize: 16 }} />
                  <Typography sx={{ fontSize: 14 }} noWrap>
                    {emailText(email)}
                  </Typography>
                </Box>
              </Box>
            </Box>
          )}
        </Paper>
        <Paper
          component="form"
          aria-labelledby="password-card-title"
          noValidate
          onSubmit={onSubmit}
          elevation={0}
          sx={{ p: 2, display: "grid", gap: 2 }}
        >
          <Box>
            <Typography id="password-card-title" component="h2" sx={{ fontSize: 16, fontWeight: 600 }}>
              修改密码
            </Typography>
            <Typography sx={{ fontSize: 13, color: kitColors.secondary, mt: 0.5 }}>
              请输入目前密码以验证身份，再设置新密码。
            </Typography>
          </Box>
          {fields.map((f, i) => (
            <PasswordField
              key={f.field}
              id={`account-${f.field}`}
              label={f.label}
              placeholder={f.placeholder}
              autoComplete={f.autoComplete}
              value={form.values[f.field]}
              error={form.errors[f.field]}
              shown={form.shown[f.field]}
              disabled={form.submitting}
              inputRef={(el) => {
                inputs.current[f.field] = el;
              }}
              onChange={(value) => form.edit(f.field, value)}
              onToggleShown={() => form.toggleShown(f.field)}
              onEnter={() => {
                const next = fields[i + 1];
                if (next) {
                  inputs.current[next.field]?.focus();
                } else {
                  void submit();
                }
              }}
            />
          ))}
          <BusyButton
            type="submit"
            variant="contained"
            size="large"
            busy={form.submitting}
            busyLabel="正在更新密码"
          >
            更新密码
          </BusyButton>
        </Paper>
      </Box>
    </ScreenFrame>
  );
}
