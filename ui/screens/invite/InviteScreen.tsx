// "/invite": the commission balance and its transfer, the invitation code, the referral figures
// and the commission log.
import Box from "@mui/material/Box";
import Portal from "@mui/material/Portal";
import Snackbar from "@mui/material/Snackbar";
import Typography from "@mui/material/Typography";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { Announcer } from "../../components/Announcer";
import { ScreenFrame, TopBar } from "../../components/Layout";
import { kitColors } from "../../components/palette";
import { LoadingState } from "../../components/Status";
import { useSessionStore } from "../../stores/session";
import { BalanceSection } from "./BalanceSection";
import { CommissionLog } from "./CommissionLog";
import { copyText } from "./copyText";
import { FiguresSection } from "./FiguresSection";
import { serviceInviteApi, type InviteApi } from "./inviteApi";
import { InviteCodeCard } from "./InviteCodeCard";
import { TransferSheet } from "./TransferSheet";
import { useInvitePage } from "./useInvitePage";

export function InviteScreen({ api = serviceInviteApi }: { api?: InviteApi } = {}) {
  const navigate = useNavigate();
  const authData = useSessionStore((s) => s.authData);
  const page = useInvitePage(api, authData);
  const { state: s, snack, say, load } = page;
  const [sheetOpen, setSheetOpen] = useState(false);
  const [snackOpen, setSnackOpen] = useState(false);

  useEffect(() => {
    void load(false);
  }, [load]);

  useEffect(() => {
    if (snack) {
      setSnackOpen(true);
    }
  }, [snack]);

  const copy = () => {
    void copyText(s.code).then((ok) => say(ok ? "已复制邀请码" : "复制失败，请手动复制邀请码"));
  };

  const transfer = (cents: number) => {
    void page.transfer(cents).then((done) => {
      if (done) {
        setSheetOpen(false);
      }
    });
  };

  const showSpinner = s.loading && s.balanceCents === 0 && s.entries.length === 0;
  return (
    <ScreenFrame labelledBy="invite-title">
      <TopBar
        title="我的邀请"
        titleId="invite-title"
        onBack={() => void navigate("/", { state: { tab: "profile" } })}
      />
      {showSpinner ? (
        <LoadingState label="正在载入邀请信息" />
      ) : (
        <Box sx={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 1.5, p: 2, pb: 4 }}>
          <BalanceSection
            balanceCents={s.balanceCents}
            transferring={s.transferring}
            onTransfer={() => setSheetOpen(true)}
          />
          <InviteCodeCard
            code={s.code}
            obtaining={s.obtainingCode}
            onObtain={() => void page.createCode()}
            onCopy={copy}
          />
          <FiguresSection figures={s} />
          <CommissionLog
            entries={s.entries}
            total={s.total}
            more={s.more}
            loadingMore={s.loadingMore}
            onMore={() => void page.loadMore()}
          />
          <Typography sx={{ textAlign: "center", fontSize: 12, color: kitColors.secondary, px: 2 }}>
            确认中的佣金将于被邀请用户订单完成后 7 日内结算入账
          </Typography>
        </Box>
      )}
      <TransferSheet
        open={sheetOpen}
        balanceCents={s.balanceCents}
        transferring={s.transferring}
        onClose={() => !s.transferring && setSheetOpen(false)}
        onConfirm={transfer}
      />
      {/* Outside the page root, so an open sheet does not hide it from assistive technology. */}
      <Portal>
        {/* The snackbar arrives with its text: the announcement comes from a region that is there. */}
        <Announcer text={snackOpen ? (snack?.text ?? null) : null} noticeKey={snack?.key} />
        <Snackbar
          key={snack?.key}
          open={snackOpen}
          message={snack?.text}
          autoHideDuration={2000}
          onClose={(_event, reason) => {
            if (reason !== "clickaway") {
              setSnackOpen(false);
            }
          }}
          anchorOrigin={{ vertical: "bottom", horizontal: "center" }}
          sx={{ bottom: { xs: 24 }, zIndex: 1600 }}
          slotProps={{ content: { "aria-hidden": true } }}
        />
      </Portal>
    </ScreenFrame>
  );
}
