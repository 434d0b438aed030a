import type { OrderSummary, UserPlan } from "../../account";
import { readPlans } from "../../account/readers";
import { planListPeriods } from "../../components/payment/periods";
import {
  changesSubscription,
  collapsedName,
  descriptionLines,
  detailWithPlanDefaults,
  firstListPeriod,
  keptPeriod,
  openingPeriod,
  renewAction,
  renewOf,
  subscribeButtonText,
} from "./rules";

function plan(id: number, prices: Record<string, number>, name = `套餐${id}`): UserPlan {
  return { id, name, content: "", contentHtml: "", tags: [], prices };
}

function order(planId: number, period: string, status: number, createdAtMillis: number): OrderSummary {
  return {
    tradeNo: `T${createdAtMillis}`,
    planId,
    period,
    status,
    createdAtMillis,
    planName: "",
    totalAmountCents: 0,
  };
}

describe("description lines", () => {
  it.each([
    ["<p>每月 50 GB 流量<br/>3 台设备</p>", ["每月 50 GB 流量", "3 台设备"]],
    ["<ul><li>• 不限速</li><li>- 多设备</li><LI>* 客服</LI></ul>", ["不限速", "多设备", "客服"]],
    ["1. 第一\n2) 第二\n3、第三\n+ 第四\n· 第五", ["第一", "第二", "第三", "第四", "第五"]],
    ["1.5 GB 额外流量", ["1.5 GB 额外流量"]],
    [
      "<div>A&nbsp;&amp;&nbsp;B</div><div>&lt;tag&gt; &quot;q&quot; &#39;s&#39;</div>",
      ["A & B", "<tag> \"q\" 's'"],
    ],
    ["&amp;lt;kept&amp;gt;", ["&lt;kept&gt;"]],
    ["<p> </p><p></p>\r\n\r\n<BR >  -  ", []],
    ["<b>粗体</b>与<span style='x'>文本</span>", ["粗体与文本"]],
    ["", []],
  ])("%j", (content, lines) => {
    expect(descriptionLines(content)).toEqual(lines);
  });

  it("come from the description as the service sent it, list items apart", () => {
    const [plan] = readPlans({
      data: [{ id: 1, name: "标准版", content: "<ul><li>每月 50 GB</li><li>3 台设备</li></ul>" }],
    });
    expect(descriptionLines(plan?.contentHtml ?? "")).toEqual(["每月 50 GB", "3 台设备"]);
  });
});

describe("selected tab", () => {
  const plans = [plan(1, { month_price: 100, year_price: 1000 }), plan(2, { quarter_price: 300 })];
  it("starts at the list's first period", () => {
    expect(firstListPeriod(plans)).toBe("year_price");
    expect(firstListPeriod([])).toBeNull();
  });
  it.each([
    ["kept while offered", "month_price", plans, "month_price"],
    ["moves to the first when gone", "half_year_price", plans, "year_price"],
    ["set from none", null, plans, "year_price"],
    ["none without periods", "month_price", [plan(3, { reset_price: 100 })], null],
  ])("%s", (_name, selected, list, expected) => {
    expect(keptPeriod(selected, planListPeriods(list))).toBe(expected);
  });
});

describe("opening period", () => {
  const p = plan(1, { month_price: 100, quarter_price: 300, reset_price: 50 });
  it.each([
    ["wanted and offered", "quarter_price", "month_price", "quarter_price"],
    ["wanted, not offered: first period", "year_price", "month_price", "quarter_price"],
    ["wanted reset", "reset_price", null, "reset_price"],
    ["the selected tab", null, "month_price", "month_price"],
    ["tab not offered: first period", null, "year_price", "quarter_price"],
    ["no tab: first period", null, null, "quarter_price"],
  ])("%s", (_name, wanted, tab, expected) => {
    expect(openingPeriod(p, wanted, tab)).toBe(expected);
  });
  it("opens nothing for a plan without periods", () => {
    expect(openingPeriod(plan(2, {}), null, "month_price")).toBeNull();
  });
});

describe("subscription change", () => {
  const active = { isActive: true, planId: 2 };
  const history = [order(2, "month_price", 3, 10)];
  it.each([
    ["same plan and period", { planId: 2, period: "month_price" }, active, history, false],
    ["other period", { planId: 2, period: "year_price" }, active, history, true],
    ["other plan", { planId: 3, period: "month_price" }, active, history, true],
    ["current period unknown", { planId: 2, period: "month_price" }, active, [], true],
    ["a reset never changes it", { planId: 3, period: "reset_price" }, active, [], false],
    [
      "inactive subscription",
      { planId: 3, period: "month_price" },
      { isActive: false, planId: 2 },
      [],
      false,
    ],
    ["no plan", { planId: 3, period: "month_price" }, { isActive: true, planId: 0 }, [], false],
  ])("%s", (_name, purchase, subscription, orders, expected) => {
    expect(changesSubscription(purchase, subscription, orders)).toBe(expected);
  });
});

describe("renewal request", () => {
  it.each([
    [{ renew: { planId: 2, periodKey: "month_price" } }, { planId: 2, periodKey: "month_price" }],
    [{ renew: { planId: "3", periodKey: null } }, { planId: 3, periodKey: null }],
    [{ renew: { planId: 3 } }, { planId: 3, periodKey: null }],
    [{ renew: { planId: "x" } }, null],
    [{ renew: null }, null],
    [{ backgroundLocation: {} }, null],
    [null, null],
  ])("reads %j", (state, expected) => {
    expect(renewOf(state)).toEqual(expected);
  });

  const plans = [plan(1, { month_price: 100, reset_price: 50 }), plan(2, { year_price: 900 }), plan(3, {})];
  it.each([
    ["a plan not in the list", { planId: 9, periodKey: "month_price" }, { kind: "profile" }],
    [
      "reset of a plan with a reset price",
      { planId: 1, periodKey: "reset_price" },
      { kind: "reset", plan: plans[0] },
    ],
    ["reset of a plan without one", { planId: 2, periodKey: "reset_price" }, { kind: "home" }],
    [
      "an offered period",
      { planId: 1, periodKey: "month_price" },
      { kind: "purchase", plan: plans[0], period: "month_price" },
    ],
    [
      "no period: the first",
      { planId: 2, periodKey: null },
      { kind: "purchase", plan: plans[1], period: "year_price" },
    ],
    ["a plan without periods", { planId: 3, periodKey: "month_price" }, { kind: "profile" }],
  ])("%s", (_name, request, action) => {
    expect(renewAction(plans, request)).toEqual(action);
  });
  it("goes to the profile when the list is empty", () => {
    expect(renewAction([], { planId: 1, periodKey: null })).toEqual({ kind: "profile" });
  });
});

describe("plan card button", () => {
  const p = plan(1, { quarter_price: 12000 });
  it.each([
    ["quarter_price", "立即订阅 ¥120.0 (3个月)"],
    ["month_price", "此套餐不提供已选的周期"],
    [null, null],
  ])("tab %s", (tab, text) => {
    expect(subscribeButtonText(p, tab)).toBe(text);
  });
});

it("collapses runs of white space in plan names", () => {
  expect(collapsedName(" 标准版 \n  Pro\t套餐 ")).toBe("标准版 Pro 套餐");
});

describe("order detail with the plan's defaults", () => {
  const p = plan(2, { quarter_price: 6800 }, "标准版");
  const detail = {
    tradeNo: "T",
    period: "quarter_price",
    planName: "",
    listPriceCents: 0,
    surplusAmountCents: 0,
    balanceAmountCents: 0,
    discountAmountCents: 0,
    totalAmountCents: 6800,
    status: 0,
    createdAtMillis: 0,
    transferEnableBytes: 100,
  };
  it("fills in the plan's price and name", () => {
    expect(detailWithPlanDefaults(detail, p, "quarter_price")).toMatchObject({
      listPriceCents: 6800,
      planName: "标准版",
    });
  });
  it("keeps what the service gave", () => {
    expect(
      detailWithPlanDefaults({ ...detail, listPriceCents: 7000, planName: "Pro" }, p, "quarter_price"),
    ).toMatchObject({
      listPriceCents: 7000,
      planName: "Pro",
    });
  });
  it("keeps 0 when the plan has no price for the period", () => {
    expect(detailWithPlanDefaults(detail, p, "month_price").listPriceCents).toBe(0);
  });
});
