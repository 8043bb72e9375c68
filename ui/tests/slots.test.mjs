// Adding and removing slots with an open joke panel following its slot, and the tabs.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  flush,
  keyField,
  rows,
  storedWith,
  useApp,
} from "./harness.mjs";

const app = useApp();

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const FIVE = [["a", "one"], ["b", "two"], ["c", "three"], ["d", "four"], ["e", "five"]];

async function keysOnScreen(page) {
  return page.locator("section.page > .row > input").evaluateAll((inputs) =>
    inputs.map((input) => input.value),
  );
}

// The key of the row holding the open panel, and the panel's result text.
async function openPanel(page) {
  const panels = page.locator(".row:has(.goof)");
  if ((await panels.count()) === 0) {
    return null;
  }
  return {
    key: await panels.locator("input").first().inputValue(),
    button: await panels.getByRole("button", { name: "Close" }).count(),
    result: await panels.locator(".goof .result").textContent(),
  };
}

describe("slots", () => {
  test("a long page draws every row, in order, the row in use at once", async () => {
    const many = Array.from({ length: 70 }, (_, k) => [`k${k}`, `m${k}`]);
    const t = await app.open({ profile: storedWith([many, [], [], []]) });
    try {
      const { page } = t;
      const expected = many.map(([key]) => key);
      await page.waitForFunction((n) => document.querySelectorAll(".page > .row").length === n, 70);
      assert.deepEqual(await keysOnScreen(page), expected);
      // Typing far down the page, then a render (a tab click) keeps that row and its caret.
      await rows(page).nth(60).locator(".textcell input").click();
      const drawnAtOnce = await page.evaluate(() => {
        document.querySelector(".tab.active").click();
        const rowsNow = document.querySelectorAll(".page > .row");
        return [rowsNow.length, document.activeElement === rowsNow[60]?.querySelector(".textcell input")];
      });
      assert.ok(drawnAtOnce[0] >= 61 && drawnAtOnce[0] < 70, `${drawnAtOnce[0]} rows at once`);
      assert.equal(drawnAtOnce[1], true);
      await page.waitForFunction((n) => document.querySelectorAll(".page > .row").length === n, 70);
      assert.deepEqual(await keysOnScreen(page), expected);
      assert.equal(await page.locator(".page > :last-child").textContent(), "+ Add slot");
    } finally {
      await t.close();
    }
  });

  test("+ Add slot appends an empty slot to the active page and saves", async () => {
    const t = await app.open({ profile: storedWith([FIVE, [["x", ""]], [], []]) });
    try {
      const { page } = t;
      await page.locator(".tab").nth(1).click();
      await page.getByText("+ Add slot").click();
      assert.deepEqual(await keysOnScreen(page), ["x", ""]);
      assert.equal(await rows(page).nth(1).locator(".count").textContent(), "0/120");
      await flush(page);
      const pages = (await t.savedProfile()).profile.pages;
      assert.deepEqual(pages.map((p) => p.slots.length), [5, 2, 0, 0]);
      assert.deepEqual(pages[1].slots[1], { key: "", text: "" });
    } finally {
      await t.close();
    }
  });

  test("removing slots: the open panel follows its slot, and closes with it", async () => {
    const t = await app.open({ profile: storedWith([FIVE, [], [], []]) });
    try {
      const { page } = t;
      await rows(page).nth(2).getByText("Goof it").click();
      await page.getByText("Generate").click(); // blank prompt: a result to carry along
      const withResult = (key) => ({ key, button: 1, result: "Type a prompt first." });
      assert.deepEqual(await openPanel(page), withResult("c"));

      await rows(page).nth(3).getByTitle("Remove slot").click(); // below: nothing moves
      assert.deepEqual(await keysOnScreen(page), ["a", "b", "c", "e"]);
      assert.deepEqual(await openPanel(page), withResult("c"));

      await rows(page).nth(0).getByTitle("Remove slot").click(); // above: the panel moves up
      assert.deepEqual(await keysOnScreen(page), ["b", "c", "e"]);
      assert.deepEqual(await openPanel(page), withResult("c"));
      assert.equal(await rows(page).nth(1).locator(".goof").count(), 1);

      await rows(page).nth(1).getByTitle("Remove slot").click(); // its own slot: it closes
      assert.deepEqual(await keysOnScreen(page), ["b", "e"]);
      assert.equal(await openPanel(page), null);
      assert.deepEqual(await rows(page).locator("button.small").allTextContents(), [
        "Goof it", "✕", "Goof it", "✕",
      ]);

      await flush(page);
      const saved = (await t.savedProfile()).profile.pages[0].slots;
      assert.deepEqual(saved, [{ key: "b", text: "two" }, { key: "e", text: "five" }]);
    } finally {
      await t.close();
    }
  });

  test("a page missing from the saved file shows empty and is created by + Add slot", async () => {
    const stored = storedWith([FIVE, [["x", "hi"]]]);
    const t = await app.open({ profile: stored });
    try {
      const { page } = t;
      await page.locator(".tab").nth(3).click();
      assert.equal(await rows(page).count(), 0);
      await page.getByText("+ Add slot").click();
      await keyField(page, 0).fill("kp_5");
      await flush(page);
      assert.deepEqual((await t.savedProfile()).profile.pages.map((p) => p.slots), [
        FIVE.map(([key, text]) => ({ key, text })),
        [{ key: "x", text: "hi" }],
        [],
        [{ key: "kp_5", text: "" }],
      ]);
    } finally {
      await t.close();
    }
  });
});

describe("tabs", () => {
  test("show each page; a click closes the panel, its slot keeps the prompt; no save", async () => {
    const stored = storedWith([FIVE, [["p2", "deux"]], [["p3", ""]], [["p4", ""]]]);
    const t = await app.open({ profile: stored });
    try {
      const { page } = t;
      const tabs = page.locator(".tab");
      const shown = [[1, ["p2"]], [2, ["p3"]], [3, ["p4"]], [0, ["a", "b", "c", "d", "e"]]];
      for (const [index, keys] of shown) {
        await tabs.nth(index).click();
        assert.deepEqual(await keysOnScreen(page), keys);
        assert.equal(await page.locator(".tab.active").count(), 1);
        assert.equal(await tabs.nth(index).getAttribute("class"), "tab active");
      }

      await rows(page).nth(1).getByText("Goof it").click();
      await page.locator(".goof textarea").fill("   ");
      await page.getByText("Generate").click();
      await page.locator(".goof textarea").fill("dave");
      await page.locator(".tab.active").click(); // the active tab too
      assert.equal(await openPanel(page), null);
      await rows(page).nth(1).getByText("Goof it").click();
      assert.deepEqual(await openPanel(page), { key: "b", button: 1, result: "" });
      assert.equal(await page.locator(".goof textarea").inputValue(), "dave");

      await rows(page).nth(1).getByText("Close").click();
      assert.equal(await openPanel(page), null);
      await pause(700);
      assert.deepEqual(t.ipc.commands(), ["load_state"]);
    } finally {
      await t.close();
    }
  });
});
