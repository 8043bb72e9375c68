// The stylesheet where a mistake would show to the user: layout that must not move or widen,
// the counter that must not catch the pointer, the tab joined to its page, and the photograph.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  UI_DIR,
  rows,
  storedWith,
  textField,
  useApp,
} from "./harness.mjs";

const app = useApp();

describe("theme", () => {
  test("layout holds: long folder wraps, status keeps its height, tab joins its page", async () => {
    const longPath = `/home/player/${"very-long-folder-name".repeat(20)}/cfg`;
    const t = await app.open({
      profile: storedWith([[["kp_5", "hi"]], [], [], []], { cfg_dir: longPath }),
    });
    try {
      const { page } = t;
      const widths = await page.evaluate(() => ({
        app: document.getElementById("app").getBoundingClientRect().width,
        header: document.querySelector("header").scrollWidth,
        page: document.documentElement.scrollWidth,
      }));
      assert.equal(widths.app, 1040);
      assert.ok(widths.header <= widths.app, "the header does not widen");
      assert.equal(widths.page, 1100, "no horizontal scrolling");

      const tabsTop = () => page.locator(".tabs").evaluate((n) => n.getBoundingClientRect().top);
      const before = await tabsTop();
      assert.equal(await page.locator(".status").evaluate((n) => n.offsetHeight), 20);
      await page.getByText("Add to autoexec").click(); // a failure status needs no native call
      await page.locator(".status.bad").waitFor();
      assert.equal(await tabsTop(), before);

      const looks = await page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          active: style(".tab.active").backgroundColor,
          activeText: style(".tab.active").color,
          section: style("section.page").backgroundColor,
          corner: style("section.page").borderTopLeftRadius,
          bad: style(".status.bad").color,
        };
      });
      assert.deepEqual(looks, {
        active: "rgba(14, 14, 12, 0.6)",
        activeText: "rgb(245, 208, 0)",
        section: "rgba(14, 14, 12, 0.6)",
        corner: "0px",
        bad: "rgb(255, 107, 91)",
      });
    } finally {
      await t.close();
    }
  });

  test("a click on the counter puts the caret in the message field", async () => {
    const t = await app.open({ steam: true });
    try {
      const { page } = t;
      const box = await rows(page).nth(3).locator(".count").boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      assert.equal(
        await page.evaluate(() => document.activeElement.dataset.fid),
        await textField(page, 3).getAttribute("data-fid"),
      );
    } finally {
      await t.close();
    }
  });

  test("the photograph is a baseline JPEG of 570 x 379 that the stylesheet names", async () => {
    const jpeg = await readFile(path.join(UI_DIR, "horse-fair-garda.jpg"));
    assert.ok(jpeg.length < 60 * 1024, `${jpeg.length} bytes`);
    // Walk the segments up to the frame header: SOF0 is baseline, anything else is not.
    let at = 2;
    while (jpeg[at] === 0xff && ![0xc0, 0xc1, 0xc2, 0xc3].includes(jpeg[at + 1])) {
      at += 2 + jpeg.readUInt16BE(at + 2);
    }
    assert.equal(jpeg[at + 1], 0xc0, "baseline frame");
    assert.deepEqual([jpeg.readUInt16BE(at + 7), jpeg.readUInt16BE(at + 5)], [570, 379]);
    const css = await readFile(path.join(UI_DIR, "assets/index-BFLTRuGw.css"), "utf8");
    assert.match(css, /url\("\/horse-fair-garda\.jpg"\)/);
  });
});
