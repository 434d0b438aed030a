// The purchase sheet's first step: the chosen plan, its periods and "下单".
import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import FormControlLabel from "@mui/material/FormControlLabel";
import Radio from "@mui/material/Radio";
import RadioGroup from "@mui/material/RadioGroup";
import Typography from "@mui/material/Typography";
import { BusyButton } from "../../components/Status";
import { periodLabel, planPeriods, planPrice } from "../../components/payment/periods";
import { monthlyAverage, yuanOneDecimal } from "../../components/payment/priceFormat";
import type { Purchase } from "./usePurchase";
import { collapsedName } from "./rules";

export function PeriodStep({ purchase }: { purchase: Purchase }) {
  const { state } = purchase;
  const sheet = state.sheet;
  if (!sheet) {
    return null;
  }
  const busy = state.submitting || state.checking;
  const periods = planPeriods(sheet.plan).slice(0, 6);
  return (
    <Box sx={{ display: "grid", gap: 2 }}>
      <Box
        component="section"
        aria-labelledby="purchase-chosen-plan"
        sx={{
          borderRadius: "12px",
          p: 2,
          bgcolor: "rgba(216, 27, 96, 0.06)",
          border: "1px solid rgba(216, 27, 96, 0.2)",
        }}
      >
        <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", gap: 1 }}>
          <Typography id="purchase-chosen-plan" component="h2" sx={{ fontSize: 13, color: "#6B7280" }}>
            已选套餐
          </Typography>
          <Typography sx={{ fontSize: 13, color: "primary.main", fontWeight: 600 }}>
            {periodLabel(sheet.period)}
          </Typography>
        </Box>
        <Typography sx={{ fontSize: 18, fontWeight: 700, color: "#1B1F2A", mt: 0.5 }}>
          {collapsedName(sheet.plan.name)}
        </Typography>
        <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", mt: 1 }}>
          <Typography sx={{ fontSize: 14, color: "#6B7280" }}>订阅总价</Typography>
          <Typography sx={{ fontSize: 20, fontWeight: 700, color: "primary.main" }}>
            ¥{yuanOneDecimal(planPrice(sheet.plan, sheet.period))}
          </Typography>
        </Box>
      </Box>

      <RadioGroup
        aria-label="订阅周期"
        value={sheet.period}
        onChange={(event) => purchase.changePeriod(event.target.value)}
        sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1 }}
      >
        {periods.map((row) => {
          const checked = row.key === sheet.period;
          return (
            <FormControlLabel
              key={row.key}
              value={row.key}
              disabled={busy}
              control={<Radio size="small" />}
              label={
                <Box>
                  <Typography sx={{ fontSize: 15, fontWeight: 600, color: "#1B1F2A" }}>
                    {row.label}
                  </Typography>
                  <Typography sx={{ fontSize: 12, color: "#6B7280" }}>
                    每月平均 ¥{monthlyAverage(planPrice(sheet.plan, row.key), row.months)}
                  </Typography>
                </Box>
              }
              sx={{
                m: 0,
                py: 0.75,
                pr: 1,
                borderRadius: "10px",
                border: "1px solid",
                borderColor: checked ? "primary.main" : "#E5E7EB",
                bgcolor: "#FFFFFF",
              }}
            />
          );
        })}
      </RadioGroup>

      <Typography sx={{ fontSize: 12, color: "#6B7280" }}>变更周期后，上方订阅总价会一并更新。</Typography>

      {state.sheetError !== null && (
        <Alert
          severity="error"
          action={
            <Button color="inherit" size="small" disabled={busy} onClick={purchase.pressOrder}>
              重试
            </Button>
          }
        >
          {state.sheetError}
        </Alert>
      )}

      <Box sx={{ display: "grid", gridTemplateColumns: "1fr 2fr", gap: 1.5 }}>
        <Button variant="outlined" onClick={purchase.closeSheet}>
          取消
        </Button>
        <BusyButton
          variant="contained"
          disableElevation
          busy={busy}
          busyLabel="正在下单"
          onClick={purchase.pressOrder}
        >
          下单
        </BusyButton>
      </Box>
    </Box>
  );
}
