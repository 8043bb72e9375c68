// Every rule a write would refuse, shown on its row as the player types or captures: the
// words under the key, the field marked for screen readers, a mark on the page's tab; a
// refused write goes to the row it names, and its status line goes once that is mended.

import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import { describe, test } from "node:test";
import {
  CFG_FILES,
  answered,
  checked,
  keyField,
  rows,
  storedWith,
  textField,
  useApp,
} from "./harness.mjs";

const app = useApp();

// Holds the answer to the next check_profile the page asks, once hold() is called, until
// release(): pass `forward` to app.open.
function checkHolder() {
  let holding = false;
  let release = null;
  return {
    forward: (cmd, args, invoke) => {
      if (cmd !== "check_profile" || !holding) {
        return invoke(cmd, args);
      }
      holding = false;
      return new Promise((resolve) => {
        release = () => invoke(cmd, args).then(resolve);
      });
    },
    hold: () => {
      holding = true;
    },
    release: () => release(),
  };
}

// What row `index` shows of its key: the problem's words, the field's mark, and what the
// field is described by (its hint line, led by the problem).
async function rowProblem(page, index) {
  return keyField(page, index).evaluate((field) => {
    const hint = field.closest(".row").querySelector(".keyhint");
    return {
      problem: hint.querySelector(".problem")?.textContent ?? null,
      invalid: field.getAttribute("aria-invalid"),
      marked: field.classList.contains("invalid"),
      describedBy: document.getElementById(field.getAttribute("aria-describedby")) === hint,
    };
  });
}

const fine = { problem: null, invalid: "false", marked: false, describedBy: true };
const broken = (problem) => ({ problem, invalid: "true", marked: true, describedBy: true });

// Each tab's accessible name and whether it carries the mark.
async function tabMarks(page) {
  const tabs = page.getByRole("tab");
  const marks = [];
  for (let k = 0; k < 4; k += 1) {
    const tab = tabs.nth(k);
    const name = await tab.evaluate((node) => node.ariaLabel ?? node.textContent);
    marks.push([name, await tab.evaluate((node) => node.classList.contains("problems"))]);
  }
  return marks;
}

const focusedFid = (page) => page.evaluate(() => document.activeElement?.dataset.fid ?? null);

const status = async (page) => {
  const line = page.locator(".status");
  return [await line.getAttribute("class"), await line.textContent()];
};

// Whether the element with this data-fid lies wholly inside the window.
const inSight = (page, fid) =>
  page.evaluate((id) => {
    const box = document.querySelector(`[data-fid="${id}"]`).getBoundingClientRect();
    return box.top >= 0 && box.bottom <= window.innerHeight;
  }, fid);

describe("problems on their rows", () => {
  test("every broken rule is shown at once, on its row and its page's tab", async () => {
    const page1 = [
      // key, message, what the row shows
      ["kp-1", "hi", broken("not a key CS2 knows")],
      ["uparrow", "", broken("the arrow keys switch pages")],
      ["kp_5", "a", broken("also used on row 5")],
      ["", "no key here", broken("this message has no key")],
      ["kp_5", "", broken("also used on row 3")],
      ["mouse4", "gg", fine],
      ["", " \t", fine], // a row not filled in
      ["f13", "", fine], // a quiet hint, not a problem: a write takes it
    ];
    const page3 = [
      ["kp_0", "", broken("also used on rows 3 and 4")],
      ["kp_1", "x", fine],
      ["kp_0", "", broken("also used on rows 1 and 4")],
      ["kp_0", "y", broken("also used on rows 1 and 3")],
    ];
    const t = await app.open({
      profile: storedWith([
        page1.map(([key, text]) => [key, text]),
        [["kp_0", "one page's key"], ["kp_5", "is free on another"]],
        page3.map(([key, text]) => [key, text]),
        [],
      ]),
    });
    try {
      const { page } = t;
      await checked(page);
      for (const [k, [key, , shown]] of page1.entries()) {
        assert.deepEqual(await rowProblem(page, k), shown, `page 1: ${JSON.stringify(key)}`);
      }
      assert.equal(await rows(page).nth(7).locator(".keyhint").textContent(),
        "not a key CS2 knows");
      assert.deepEqual(await tabMarks(page), [
        ["↑ Page 1, has problems", true],
        ["↓ Page 2", false],
        ["← Page 3, has problems", true],
        ["→ Page 4", false],
      ]);
      assert.equal(
        await page.getByRole("tab", { name: "↑ Page 1, has problems", exact: true }).count(), 1);

      await page.getByRole("tab", { name: "← Page 3" }).click();
      for (const [k, [key, , shown]] of page3.entries()) {
        assert.deepEqual(await rowProblem(page, k), shown, `page 3: row ${k + 1}`);
      }
      // Nothing of this is a status line: that stays for what a write answers.
      assert.deepEqual(await status(page), ["status", ""]);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("a key typed twice marks both rows; mending one clears both", async () => {
    const t = await app.open();
    try {
      const { page } = t;
      // The default page: kp_0 to kp_9, kp_divide, kp_multiply.
      await keyField(page, 2).fill("KP_0");
      await checked(page);
      assert.deepEqual(await rowProblem(page, 0), broken("also used on row 3"));
      assert.deepEqual(await rowProblem(page, 2), broken("also used on row 1"));
      assert.deepEqual((await tabMarks(page))[0], ["↑ Page 1, has problems", true]);

      // A message without a key, on the row typed into: its key is the one marked.
      await keyField(page, 4).fill("");
      await textField(page, 4).fill("gg");
      await checked(page);
      assert.deepEqual(await rowProblem(page, 4), broken("this message has no key"));

      await keyField(page, 0).fill("mouse4");
      await textField(page, 4).fill("");
      await checked(page);
      for (const k of [0, 2, 4]) {
        assert.deepEqual(await rowProblem(page, k), fine, `row ${k + 1}`);
      }
      assert.deepEqual((await tabMarks(page))[0], ["↑ Page 1", false]);
      // Typing kept the field and its caret: the marks came in place.
      assert.equal(await focusedFid(page), "text:0:4");
    } finally {
      await t.close();
    }
  });

  test("a captured key is checked as a typed one", async () => {
    const t = await app.open();
    try {
      const { page } = t;
      const capture = async (index, key) => {
        await rows(page).nth(index).locator("button.capture").click();
        await page.keyboard.press(key);
      };
      await capture(0, "ArrowUp");
      await capture(5, "Numpad1"); // row 2 holds kp_1
      await checked(page);
      assert.deepEqual(await rowProblem(page, 0), broken("the arrow keys switch pages"));
      assert.deepEqual(await rowProblem(page, 1), broken("also used on row 6"));
      assert.deepEqual(await rowProblem(page, 5), broken("also used on row 2"));
      await capture(5, "Numpad5");
      await checked(page);
      // Row 6 has its kp_5 back, and row 2's kp_1 is alone again.
      assert.deepEqual(await rowProblem(page, 1), fine);
      assert.deepEqual(await rowProblem(page, 5), fine);
    } finally {
      await t.close();
    }
  });

  test("an answer to an earlier edit that comes late is not shown", async () => {
    const checks = checkHolder();
    const t = await app.open({ forward: checks.forward });
    try {
      const { page } = t;
      await checked(page);
      checks.hold();
      await keyField(page, 2).fill("kp_0"); // its answer, row 1 and 3 the same, is held
      await keyField(page, 2).fill("kp_22"); // answered at once: nothing wrong
      await page.waitForFunction(() => window.__saydeckUnanswered.check_profile === 1);
      checks.release();
      await checked(page);
      assert.deepEqual(await rowProblem(page, 0), fine);
      assert.deepEqual(await rowProblem(page, 2), fine);
      assert.deepEqual((await tabMarks(page))[0], ["↑ Page 1", false]);
    } finally {
      await t.close();
    }
  });

  test("an answer while a row waits for a key leaves it saying how to give up", async () => {
    const checks = checkHolder();
    const t = await app.open({ forward: checks.forward });
    try {
      const { page } = t;
      await checked(page);
      checks.hold();
      await keyField(page, 0).fill("kp_1"); // row 2's key
      const capture = rows(page).nth(1).locator("button.capture");
      await capture.click();
      checks.release();
      await checked(page);
      const hint = rows(page).nth(1).locator(".keyhint");
      assert.deepEqual(
        await hint.evaluate((node) =>
          [...node.children].filter((part) => part.checkVisibility()).map((part) => part.textContent)),
        ["Press a key, mouse button or wheel. Click or Esc to cancel."],
      );
      assert.equal(await capture.getAttribute("aria-describedby"), await hint.getAttribute("id"));
      await page.keyboard.press("Escape");
      assert.equal(await hint.textContent(), "also used on row 1");
    } finally {
      await t.close();
    }
  });
});

describe("a refused write", () => {
  test("goes to the row it names, on its page, and its status goes once mended", async () => {
    // 20 rows on page 1, the 19th a message without a key, below the fold; a bad key on
    // page 2.
    const first = Array.from({ length: 20 }, (_, k) => [`f${k + 1}`, `line ${k + 1}`]);
    first[18] = ["", "below the fold"];
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([first, [["kp_1", "a"], ["kp-2", "b"]], [], []], { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      // The write's answer, and the check of what it sent, which names the row.
      const write = async () => {
        await page.getByRole("button", { name: "Write to CS2" }).click();
        await answered(page, "write_cfgs");
        await checked(page);
      };
      await checked(page);
      assert.equal(await inSight(page, "key:0:18"), false);

      await write();
      assert.deepEqual(await status(page),
        ["status bad", 'page 1: "" isn\'t a key name CS2 accepts']);
      assert.equal(await focusedFid(page), "key:0:18");
      assert.equal(await inSight(page, "key:0:18"), true);
      assert.deepEqual(await rowProblem(page, 18), broken("this message has no key"));

      // Mended where the focus went: the status line goes, page 2's problem stays on its tab.
      await page.keyboard.type("kp_7");
      await checked(page);
      assert.deepEqual(await status(page), ["status", ""]);
      assert.deepEqual(await rowProblem(page, 18), fine);
      assert.deepEqual((await tabMarks(page)).map(([, marked]) => marked),
        [false, true, false, false]);

      // The next write names page 2's row, and goes there.
      await write();
      assert.deepEqual(await status(page),
        ["status bad", 'page 2: "kp-2" isn\'t a key name CS2 accepts']);
      assert.equal(await page.getByRole("tab", { selected: true }).textContent(), "↓ Page 2");
      assert.equal(await focusedFid(page), "key:1:1");
      assert.deepEqual(await rowProblem(page, 1), broken("not a key CS2 knows"));
      // Another edit leaves it; a changed key makes its text untrue, mended or not.
      await textField(page, 0).fill("another line");
      await checked(page);
      assert.deepEqual(await status(page),
        ["status bad", 'page 2: "kp-2" isn\'t a key name CS2 accepts']);
      await keyField(page, 1).fill("kp-22");
      await checked(page);
      assert.deepEqual(await status(page), ["status", ""]);
      assert.deepEqual(await rowProblem(page, 1), broken("not a key CS2 knows"));
      await keyField(page, 1).fill("kp_2");

      await page.getByRole("button", { name: "Write to CS2" }).click();
      await page.locator(".status.ok").waitFor();
      assert.deepEqual((await readdir(t.cfgDir)).filter((name) => CFG_FILES.includes(name)).sort(),
        CFG_FILES);
    } finally {
      await t.close();
    }
  });

  test("a refusal that is no broken rule leaves the focus and stays", async () => {
    const t = await app.open({ profile: storedWith([[["", "no key"]], [], [], []]) });
    try {
      const { page } = t;
      await page.getByRole("button", { name: "Write to CS2" }).click();
      await answered(page, "write_cfgs");
      await checked(page);
      const noFolder = ["status bad", "Pick your CS2 cfg folder first."];
      assert.deepEqual(await status(page), noFolder);
      assert.equal(await focusedFid(page), "write");
      await keyField(page, 0).fill("kp_5");
      await checked(page);
      assert.deepEqual(await status(page), noFolder);
    } finally {
      await t.close();
    }
  });
});
