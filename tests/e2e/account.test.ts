// The account features in the real window against the demo world: a support ticket read,
// answered, closed and a new one opened; commission moved into the balance; the password changed
// and the new one used to sign in. The fake service's state is checked alongside the screens.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key } from "selenium-webdriver";
import type { Account } from "../../tools/fakeservice/state";
import { waitFor } from "./support/desktop";
import {
  currentRoute,
  inDialog,
  openFromProfile,
  openProfileTab as openProfileTabOf,
  press as pressIn,
  typeInto as typeIn,
  visibleByName,
  waitForText as waitForPageText,
} from "./support/page";
import { find, openDemo, type Demo } from "./support/world";

let demo: Demo;

function demoAccount(): Account {
  const account = demo.world.service.state.account(demo.world.layout.account.email);
  if (!account) throw new Error("the demo account is missing");
  return account;
}

const press = (name: string | RegExp, scope = "") => pressIn(demo.driver, name, scope);
const typeInto = (css: string, text: string) => typeIn(demo.driver, css, text);

/**
 * Replaces the text of a field that already holds some, key by key: the driver's clear() empties
 * the element without React hearing of it, so the old value would come back.
 */
async function replaceText(css: string, text: string): Promise<void> {
  const element = await field(css);
  await element.click();
  const old = (await element.getAttribute("value")) ?? "";
  await element.sendKeys(Key.END, ...Array.from(old, () => Key.BACK_SPACE), text);
}
const waitForText = (text: string, timeoutMs?: number) => waitForPageText(demo.driver, text, timeoutMs);
const field = (css: string) => waitFor(`the field ${css}`, () => find(demo.driver, css));

async function waitForLabel(label: string): Promise<void> {
  await waitFor(`the label ${label}`, () => find(demo.driver, `[aria-label="${label}"]`));
}

async function shot(name: string): Promise<void> {
  await demo.settle(300).catch(() => undefined);
  await demo.screenshot(`account-${name}`);
}

/** The profile tab of the home screen, with its account card loaded. */
async function openProfileTab(): Promise<void> {
  await openProfileTabOf(demo.driver);
  await waitFor("the account card", () => find(demo.driver, 'section[aria-label="账号信息"]'), 20_000);
}

describe("the account features in the real window", () => {
  // Another demo world (a screenshot, another test file) may hold the fixed ports for a while.
  beforeAll(async () => {
    demo = await openDemo();
    await demo.signIn();
  }, 720_000);

  afterAll(async () => {
    await demo?.close();
  });

  it("reads the staff reply, answers and closes the open ticket, then opens a new one", async () => {
    const open = demoAccount().tickets.find((t) => Number(t.status) === 0);
    expect(open?.subject).toBe("日本线路晚高峰速度慢");

    // The profile tab points at the staff reply waiting to be read.
    await openProfileTab();
    await press("客服支持（售前和售后），有 1 个工单待查看客服回复");
    await waitForText("客服支持");
    expect(await visibleByName(demo.driver, "button", "新增聊天")).toBeNull();
    await press(/^日本线路晚高峰速度慢，进行中，最后回复 /);
    await waitForText("您好，已为您调整线路负载，请再试试。");
    await waitForText("客服 · ");
    await shot("ticket-detail");

    await typeInto('textarea[aria-label="输入消息"]', "谢谢，今晚已经恢复正常了。");
    const input = await field('textarea[aria-label="输入消息"]');
    await input.sendKeys(Key.ENTER);
    await waitFor("the reply on the service", () =>
      (open?.message as { message: string }[]).some((m) => m.message === "谢谢，今晚已经恢复正常了。"),
    );
    await waitForText("谢谢，今晚已经恢复正常了。");
    expect(await input.getAttribute("value")).toBe("");

    await press("完结");
    await waitForText("完结后将无法继续回复，确定要完结此工单吗？");
    await press("确认完结", inDialog);
    await waitForText("工单已完结，无法继续回复");
    expect(Number(open?.status)).toBe(1);
    expect(await find(demo.driver, 'textarea[aria-label="输入消息"]')).toBeNull();
    await shot("ticket-closed");

    // Back in the list, a new conversation can be started.
    await press("返回");
    await press("新增聊天");
    await typeInto('[role="dialog"] input[placeholder="简述您的问题"]', "美国线路无法连接");
    await press("提交", inDialog);
    await waitForText("请填写查询内容");
    await typeInto(
      '[role="dialog"] textarea[placeholder^="请详细描述问题"]',
      "客户端 V6.1.3，从今天早上开始。",
    );
    await press("提交", inDialog);
    await waitForText("您的问题已提交");
    await waitFor("the new ticket in the list", () =>
      visibleByName(demo.driver, '[role="button"], button', /^美国线路无法连接，进行中/),
    );
    const created = demoAccount().tickets.find((t) => t.subject === "美国线路无法连接");
    expect(Number(created?.status)).toBe(0);
    expect(created?.message).toEqual([
      expect.objectContaining({ message: "客户端 V6.1.3，从今天早上开始。", is_me: true }),
    ]);
    expect(await visibleByName(demo.driver, "button", "新增聊天")).toBeNull();
    await shot("tickets-list");
  });

  it("moves commission into the balance, and the profile tab shows the new amounts", async () => {
    const before = { commission: demoAccount().commission_balance, balance: demoAccount().balance };
    expect(before.commission).toBe(2500);

    await openFromProfile(demo.driver, "我的邀请", "/invite");
    await waitForLabel("当前剩余佣金 CN¥ 25.00");
    await press("转入佣金到账户余额");
    await typeInto('[role="dialog"] input[placeholder="0.00"]', "25.015");
    expect(await (await field('[role="dialog"] input[placeholder="0.00"]')).getAttribute("value")).toBe(
      "25.01",
    );
    expect(await (await visibleByName(demo.driver, '[role="dialog"] button', "确认转入"))?.isEnabled()).toBe(
      false,
    );
    await replaceText('[role="dialog"] input[placeholder="0.00"]', "5.5");
    await shot("invite-transfer");
    await press("确认转入", inDialog);
    await waitForText("佣金已转入余额");
    await waitForLabel("当前剩余佣金 CN¥ 19.50");
    expect(demoAccount().commission_balance).toBe(before.commission - 550);
    expect(demoAccount().balance).toBe(before.balance + 550);

    await openProfileTab();
    await waitForText(`CN¥ ${((before.balance + 550) / 100).toFixed(2)}`);
    await waitForText("CN¥ 19.50");
    await shot("profile-after-transfer");
  });

  it("changes the password and signs in with the new one", async () => {
    const { email, password } = demo.world.layout.account;
    const newPassword = "orvyn-demo-2";

    await openFromProfile(demo.driver, "管理", "/account");
    await waitForText("demo@orvyn.test");
    await typeInto('input[autocomplete="current-password"]', password);
    const fields = await demo.driver.findElements(By.css('input[autocomplete="new-password"]'));
    expect(fields).toHaveLength(2);
    await fields[0]!.sendKeys("short");
    await press("更新密码");
    await waitForText("新密码至少需要 8 个字符");
    await fields[0]!.sendKeys(...Array.from("short", () => Key.BACK_SPACE), newPassword);
    await fields[1]!.click();
    await fields[1]!.sendKeys(newPassword, Key.ENTER);
    await waitForText("密码已更新");
    expect(demoAccount().password).toBe(newPassword);
    await waitFor("the profile tab", async () => (await currentRoute(demo.driver)) !== "/account");

    // The service ended every session of the account with the change; sign out in any case.
    if ((await currentRoute(demo.driver)) !== "/login") {
      await openProfileTabOf(demo.driver);
      await press("退出", "main");
    }
    await waitFor("the sign-in screen", async () => (await currentRoute(demo.driver)) === "/login");

    // The old password no longer works; the new one does.
    await replaceText('input[autocomplete="email"]', email);
    await replaceText('input[autocomplete="current-password"]', password);
    await press("下一步");
    await waitForText("邮箱或密码错误");
    expect(await currentRoute(demo.driver)).toBe("/login");
    await replaceText('input[autocomplete="current-password"]', newPassword);
    await press("下一步");
    await waitFor("the home screen", async () => (await currentRoute(demo.driver)) === "/", 20_000);
  });
});
