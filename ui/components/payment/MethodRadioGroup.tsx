// The payment methods as a radio group "支付方式": logo, name and a check or radio mark.
import Box from "@mui/material/Box";
import FormControlLabel from "@mui/material/FormControlLabel";
import Radio from "@mui/material/Radio";
import RadioGroup from "@mui/material/RadioGroup";
import Typography from "@mui/material/Typography";
import { createSvgIcon } from "@mui/material/utils";
import type { PaymentMethod } from "../../account";
import { PaymentMethodLogo } from "./PaymentMethodLogo";

const CheckIcon = createSvgIcon(<path d="M9 16.17 4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z" />, "Check");

export interface MethodRadioGroupProps {
  methods: readonly PaymentMethod[];
  selectedId: number | null;
  onSelect: (id: number) => void;
  /** A check mark on the chosen method, or a radio mark on each. */
  mark: "check" | "radio";
  disabled?: boolean;
}

export function MethodRadioGroup({ methods, selectedId, onSelect, mark, disabled }: MethodRadioGroupProps) {
  return (
    <RadioGroup
      aria-label="支付方式"
      value={selectedId === null ? "" : String(selectedId)}
      onChange={(event) => onSelect(Number(event.target.value))}
      sx={{ gap: 1 }}
    >
      {methods.map((method) => {
        const checked = method.id === selectedId;
        return (
          <FormControlLabel
            key={method.id}
            value={String(method.id)}
            disabled={disabled}
            labelPlacement="start"
            control={
              mark === "check" ? (
                <Radio
                  icon={<Box component="span" sx={{ width: 24, height: 24 }} />}
                  checkedIcon={<CheckIcon />}
                  sx={{ color: "primary.main" }}
                />
              ) : (
                <Radio />
              )
            }
            label={
              <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, minWidth: 0 }}>
                <Box sx={{ width: 76.8, display: "flex", justifyContent: "center", flexShrink: 0 }}>
                  <PaymentMethodLogo method={method} />
                </Box>
                <Typography noWrap sx={{ fontSize: 15, color: "#1B1F2A" }}>
                  {method.name}
                </Typography>
              </Box>
            }
            sx={{
              m: 0,
              pl: 1,
              pr: 0.5,
              py: 0.5,
              justifyContent: "space-between",
              borderRadius: "10px",
              border: "1px solid",
              borderColor: checked ? "primary.main" : "#E5E7EB",
              bgcolor: checked ? "rgba(216, 27, 96, 0.04)" : "#FFFFFF",
              "& .MuiFormControlLabel-label": { flex: 1, minWidth: 0 },
            }}
          />
        );
      })}
    </RadioGroup>
  );
}
