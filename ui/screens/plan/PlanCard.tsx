// One plan of the list: name, prices for the selected period, description and the buy button.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Typography from "@mui/material/Typography";
import type { UserPlan } from "../../account";
import { periodLabel, periodRow, planPrice } from "../../components/payment/periods";
import { monthlyAverage, yuanOneDecimal } from "../../components/payment/priceFormat";
import { descriptionLines, subscribeButtonText } from "./rules";

export interface PlanCardProps {
  plan: UserPlan;
  selectedPeriod: string | null;
  onBuy: () => void;
}

export function PlanCard({ plan, selectedPeriod, onBuy }: PlanCardProps) {
  const price = selectedPeriod === null ? 0 : planPrice(plan, selectedPeriod);
  const months = selectedPeriod === null ? 0 : (periodRow(selectedPeriod)?.months ?? 0);
  const lines = descriptionLines(plan.contentHtml);
  const buttonText = subscribeButtonText(plan, selectedPeriod);
  const titleId = `plan-card-${plan.id}`;
  return (
    <Box
      component="article"
      aria-labelledby={titleId}
      sx={{ bgcolor: "#FFFFFF", borderRadius: "12px", p: 2, boxShadow: "0 1px 3px rgba(27, 31, 42, 0.06)" }}
    >
      <Typography id={titleId} component="h2" sx={{ fontSize: 18, fontWeight: 700, color: "#1B1F2A" }}>
        {plan.name}
      </Typography>
      {price > 0 && selectedPeriod !== null && (
        <Box sx={{ mt: 1 }}>
          <Typography sx={{ color: "primary.main", fontWeight: 700 }}>
            <Box component="span" sx={{ fontSize: 16 }}>
              ¥
            </Box>
            <Box component="span" sx={{ fontSize: 28, mx: 0.25 }}>
              {monthlyAverage(price, months)}
            </Box>
            <Box component="span" sx={{ fontSize: 14, color: "#6B7280", fontWeight: 400 }}>
              每月
            </Box>
          </Typography>
          <Typography sx={{ fontSize: 13, color: "#6B7280" }}>
            ¥{yuanOneDecimal(price)} 按{periodLabel(selectedPeriod)}计费
          </Typography>
        </Box>
      )}
      {lines.length > 0 && (
        <Box component="section" aria-label="套餐介绍" sx={{ mt: 1.5 }}>
          <Typography component="h3" sx={{ fontSize: 13, fontWeight: 600, color: "#6B7280", mb: 0.5 }}>
            介绍
          </Typography>
          {lines.map((line, index) => (
            <Typography
              key={index}
              component="p"
              sx={{
                fontSize: 14,
                color: "#1B1F2A",
                lineHeight: 1.7,
                pl: 1.5,
                position: "relative",
                "&::before": {
                  content: '""',
                  position: "absolute",
                  left: 0,
                  top: "0.75em",
                  width: 5,
                  height: 5,
                  borderRadius: "50%",
                  bgcolor: "primary.main",
                },
              }}
            >
              {line}
            </Typography>
          ))}
        </Box>
      )}
      {buttonText !== null && (
        <Button
          fullWidth
          variant="contained"
          disableElevation
          disabled={price <= 0}
          onClick={onBuy}
          sx={{ mt: 2, py: 1.1, borderRadius: 2.5, fontSize: 15 }}
        >
          {buttonText}
        </Button>
      )}
    </Box>
  );
}
