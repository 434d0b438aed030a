// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { KeyboardTabs, tabIndexAfterKey } from "./KeyboardTabs";

const periods = [
  { value: "year_price", label: "1年" },
  { value: "quarter_price", label: "3个月" },
  { value: "month_price", label: "1个月" },
];

function Periods({ initial, onChange }: { initial: string | null; onChange?: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <KeyboardTabs
      label="套餐周期"
      tabs={periods}
      value={value}
      onChange={(v) => {
        onChange?.(v);
        setValue(v);
      }}
      idPrefix="period"
      controls="plans"
    />
  );
}

const selected = () => screen.getByRole("tab", { selected: true });

describe("keyboard tabs", () => {
  it.each([
    ["ArrowRight", 0, 1],
    ["ArrowRight", 2, 0],
    ["ArrowLeft", 0, 2],
    ["ArrowLeft", 2, 1],
    ["Home", 2, 0],
    ["End", 0, 2],
    ["Enter", 1, null],
  ])("%s from tab %i goes to %s", (key, from, to) => {
    expect(tabIndexAfterKey(key, from, 3)).toBe(to);
  });

  it("is a labelled tab list whose selected tab alone is in the tab order", () => {
    render(<Periods initial="quarter_price" />);
    expect(screen.getByRole("tablist", { name: "套餐周期" })).toBeInTheDocument();
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["1年", "3个月", "1个月"]);
    expect(selected()).toHaveTextContent("3个月");
    expect(tabs.map((t) => t.tabIndex)).toEqual([-1, 0, -1]);
    expect(tabs[1]).toHaveAttribute("id", "period-1");
    expect(tabs[1]).toHaveAttribute("aria-controls", "plans");
  });

  it("moves cyclically with the arrows and selects, Home and End go to the ends", () => {
    const onChange = vi.fn();
    render(<Periods initial="year_price" onChange={onChange} />);
    const first = screen.getByRole("tab", { name: "1年" });
    act(() => first.focus());
    fireEvent.keyDown(first, { key: "ArrowLeft" });
    expect(selected()).toHaveTextContent("1个月");
    expect(selected()).toHaveFocus();
    fireEvent.keyDown(selected(), { key: "ArrowRight" });
    expect(selected()).toHaveTextContent("1年");
    fireEvent.keyDown(selected(), { key: "End" });
    expect(selected()).toHaveTextContent("1个月");
    fireEvent.keyDown(selected(), { key: "Home" });
    expect(selected()).toHaveTextContent("1年");
    expect(selected()).toHaveFocus();
    expect(onChange.mock.calls.map((c) => c[0] as string)).toEqual([
      "month_price",
      "year_price",
      "month_price",
      "year_price",
    ]);
  });

  it("selects a pressed tab, and pressing the selected one changes nothing", () => {
    const onChange = vi.fn();
    render(<Periods initial="year_price" onChange={onChange} />);
    fireEvent.click(screen.getByRole("tab", { name: "1年" }));
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("tab", { name: "3个月" }));
    expect(onChange).toHaveBeenCalledWith("quarter_price");
    expect(selected()).toHaveTextContent("3个月");
  });

  it("without a selection keeps the first tab reachable and selects from there", () => {
    render(<Periods initial={null} />);
    expect(screen.queryByRole("tab", { selected: true })).toBeNull();
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1, -1]);
    act(() => tabs[0]!.focus());
    fireEvent.keyDown(tabs[0]!, { key: "ArrowRight" });
    expect(selected()).toHaveTextContent("3个月");
  });
});
