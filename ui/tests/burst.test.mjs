// The big burst after "Write to CS2": what it adds, the shake, reduced motion, that it takes
// no clicks, outlives a render and leaves nothing behind after 1600 ms.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  until,
  useApp,
} from "./harness.mjs";

const app = useApp();

// Clicks "Write to CS2" and waits for its status; returns the click point.
async function write(page) {
  const box = await page.getByText("Write to CS2").boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.click(at.x, at.y);
  await page.locator(".status.ok").waitFor();
  return at;
}

function boomParts(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".boom")].map((boom) => ({
      flash: boom.querySelectorAll(":scope > .boom-flash").length,
      ring: boom.querySelectorAll(":scope > .boom-ring").length,
      particles: boom.querySelectorAll(":scope > .boom-spark, :scope > .boom-emoji").length,
      children: boom.children.length,
      shaking: document.getElementById("app").getAnimations().length,
    })),
  );
}

describe("big burst", () => {
  test("flash, ring, 60 particles and a shake; none of it takes a click", async () => {
    const t = await app.open({ steam: true });
    try {
      const { page } = t;
      const at = await write(page);
      assert.deepEqual(await boomParts(page), [
        { flash: 1, ring: 1, particles: 60, children: 62, shaking: 1 },
      ]);
      const style = await page.locator(".boom").evaluate((boom) => {
        const s = getComputedStyle(boom);
        return [s.position, s.pointerEvents, s.zIndex, s.width, s.height];
      });
      assert.deepEqual(style, ["fixed", "none", "1000", "0px", "0px"]);
      // The button under the burst still gets the click.
      assert.equal(
        await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).textContent, at),
        "Write to CS2",
      );
      await page.mouse.click(at.x, at.y);
      await until(() => t.ipc.of("write_cfgs")[1]?.reply);
      await until(async () => (await page.locator(".boom").count()) === 2);
    } finally {
      await t.close();
    }
  });

  test("with reduced motion: flash, ring and 6 particles, and no shake", async () => {
    const t = await app.open({ steam: true, reducedMotion: true });
    try {
      await write(t.page);
      assert.deepEqual(await boomParts(t.page), [
        { flash: 1, ring: 1, particles: 6, children: 8, shaking: 0 },
      ]);
    } finally {
      await t.close();
    }
  });

  test("outlives a render and is gone 1600 ms after it started", async () => {
    const t = await app.open({ steam: true, clock: true });
    try {
      const { page } = t;
      await write(page);
      await page.locator(".tab").nth(2).click(); // a render
      await page.clock.runFor(1599);
      assert.equal(await page.locator(".boom").count(), 1);
      assert.equal(await page.locator(".boom > *").count(), 62);
      await page.clock.runFor(1);
      const leftovers = ".boom, .boom-flash, .boom-ring, .boom-spark, .boom-emoji";
      assert.equal(await page.locator(leftovers).count(), 0);
    } finally {
      await t.close();
    }
  });
});
