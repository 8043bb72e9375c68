// The delayed save: one save after a burst of edits, a failed save's status, and the flush the
// native shell calls before the window closes. The page's clock is Playwright's fake one, so
// "500 ms" is exact rather than a guess about a busy machine.

import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  settle,
  textField,
  until,
  useApp,
} from "./harness.mjs";

const app = useApp();

describe("saving", () => {
  test("five quick edits give one save, 500 ms after the last", async () => {
    const t = await app.open({ steam: true, clock: true });
    try {
      const { page } = t;
      for (const text of ["a", "ab", "abc", "abcd", "abcde"]) {
        await textField(page, 0).fill(text);
        await page.clock.runFor(400);
      }
      await page.clock.runFor(99); // 499 ms after the fifth edit
      await settle();
      assert.equal(t.ipc.of("save_state").length, 0);

      await page.clock.runFor(1);
      await until(() => t.ipc.of("save_state")[0]?.reply);
      assert.equal(t.ipc.of("save_state").length, 1);
      assert.equal((await t.savedProfile()).profile.pages[0].slots[0].text, "abcde");

      await page.clock.runFor(2000);
      await settle();
      assert.equal(t.ipc.of("save_state").length, 1);
    } finally {
      await t.close();
    }
  });

  test("a failed save is reported and stays after later successful saves", async () => {
    const t = await app.open({ steam: true, clock: true });
    try {
      const { page } = t;
      // A folder where profile.json stood makes the next save fail.
      const blocker = path.join(t.dataDir, "profile.json");
      await rm(blocker);
      await mkdir(blocker);
      await textField(page, 0).fill("first");
      await page.clock.runFor(500);
      const status = page.locator(".status");
      await status.filter({ hasText: "Couldn't save" }).waitFor();
      assert.equal(await status.textContent(), "Couldn't save: Is a directory (os error 21)");
      assert.equal(await status.getAttribute("class"), "status bad");

      await rm(blocker, { recursive: true });
      await textField(page, 0).fill("second");
      await page.clock.runFor(500);
      await until(() => t.ipc.of("save_state")[1]?.reply);
      assert.equal((await t.savedProfile()).profile.pages[0].slots[0].text, "second");
      assert.equal(await status.textContent(), "Couldn't save: Is a directory (os error 21)");
      assert.equal(await status.getAttribute("class"), "status bad");
    } finally {
      await t.close();
    }
  });
});

describe("closing the window", () => {
  test("saydeckFlushSave sends a waiting save now and resolves once it is on disk", async () => {
    const t = await app.open({ steam: true, clock: true });
    try {
      const { page } = t;
      const flush = () => page.evaluate(() => window.saydeckFlushSave().then(() => "done"));

      assert.equal(await flush(), "done"); // nothing waiting: resolves, sends nothing
      assert.equal(t.ipc.of("save_state").length, 0);

      await textField(page, 2).fill("last words");
      assert.equal(await flush(), "done");
      // Resolved only after the reply: the file already holds the edit, with no time passed.
      assert.equal((await t.savedProfile()).profile.pages[0].slots[2].text, "last words");
      assert.equal(t.ipc.of("save_state").length, 1);

      await page.clock.runFor(1000); // the delayed save it replaced never follows
      await settle();
      assert.equal(t.ipc.of("save_state").length, 1);
    } finally {
      await t.close();
    }
  });
});

describe("leaving the page", () => {
  test("a reload sends a save still waiting out its delay", async () => {
    const t = await app.open({ steam: true, clock: true });
    try {
      const { page } = t;
      await textField(page, 1).fill("typed just before");
      await settle();
      assert.equal(t.ipc.of("save_state").length, 0, "the save waits out its delay");

      await page.reload();
      await page.locator("header").waitFor();
      await until(() => t.ipc.of("save_state")[0]?.reply);
      assert.equal(t.ipc.of("save_state").length, 1);
      assert.equal((await t.savedProfile()).profile.pages[0].slots[1].text, "typed just before");
    } finally {
      await t.close();
    }
  });
});
