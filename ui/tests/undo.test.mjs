// Taking back what an action threw away: a removed slot, a message replaced by "Use this",
// keys replaced by a rename or a capture. The Undo button beside the action's status, and
// Ctrl+Z wherever a field has no undo of its own.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  flush,
  keyField,
  rows,
  startGoofServer,
  storedWith,
  textField,
  useApp,
} from "./harness.mjs";

const app = useApp();

// What the player sees: the active page and its [key, message] rows, the status line's text
// and its Undo button's name, and the focused control.
function screen(page) {
  return page.evaluate(() => {
    const status = document.querySelector(".status").cloneNode(true);
    const undo = status.querySelector(".undo");
    undo?.remove();
    return {
      page: document.querySelector(".tab.active").textContent,
      rows: [...document.querySelectorAll(".page > .row")].map((row) =>
        [row.querySelector("input").value, row.querySelector(".textcell input").value]),
      status: status.textContent,
      undo: undo?.getAttribute("aria-label") ?? null,
      focus: document.activeElement?.dataset.fid ?? null,
    };
  });
}

async function ctrlZ(page, times = 1) {
  for (let k = 0; k < times; k += 1) {
    await page.keyboard.press("Control+z");
  }
}

function savedSlots(t) {
  return t.savedProfile().then(({ profile }) =>
    profile.pages.map((p) => p.slots.map(({ key, text }) => [key, text])));
}

describe("a removed slot", () => {
  // By the button, clicked or from the keyboard, and by Ctrl+Z on a tab. Meanwhile an empty
  // slot above it goes (nothing to take back: the offer stands) and both pages are edited.
  for (const how of ["click", "keyboard", "Ctrl+Z"]) {
    test(`comes back at its place by ${how}, after other edits, and is saved`, async () => {
      const t = await app.open({
        profile: storedWith([
          [["a", "one"], ["", ""], ["c", "three"], ["d", "four"]],
          [["p", "deux"]],
          [],
          [],
        ]),
      });
      try {
        const { page } = t;
        await rows(page).nth(2).getByTitle("Remove slot").click();
        const removed = {
          page: "↑ Page 1",
          rows: [["a", "one"], ["", ""], ["d", "four"]],
          status: "Removed slot 3.",
          undo: "Undo: Removed slot 3.",
          focus: "remove:0:2",
        };
        assert.deepEqual(await screen(page), removed);
        const button = page.locator(".status .undo");
        assert.equal(await button.textContent(), "Undo");
        assert.equal(await button.getAttribute("aria-keyshortcuts"), "Control+Z");

        await rows(page).nth(1).getByTitle("Remove slot").click();
        assert.deepEqual(await screen(page), {
          ...removed, rows: [["a", "one"], ["d", "four"]], focus: "remove:0:1",
        });
        await textField(page, 0).fill("one!");
        await page.locator(".tab").nth(1).click();
        await keyField(page, 0).fill("q");

        if (how === "click") {
          await page.getByRole("button", { name: "Undo: Removed slot 3." }).click();
        } else if (how === "keyboard") {
          await page.locator("[data-fid=copy]").focus();
          await page.keyboard.press("Tab");
          assert.equal((await screen(page)).focus, "undo");
          await page.keyboard.press("Enter");
        } else {
          await page.locator(".tab.active").click();
          await ctrlZ(page);
        }
        const back = {
          page: "↑ Page 1",
          rows: [["a", "one!"], ["c", "three"], ["d", "four"]],
          status: "Slot 2 is back.",
          undo: null,
          focus: "key:0:1",
        };
        assert.deepEqual(await screen(page), back);

        // One level: the focus is in a field just drawn, which has nothing of its own to undo.
        await ctrlZ(page);
        assert.deepEqual(await screen(page), { ...back, status: "Nothing to undo." });

        await flush(page);
        assert.deepEqual(await savedSlots(t), [
          [["a", "one!"], ["c", "three"], ["d", "four"]], [["q", "deux"]], [], [],
        ]);
      } finally {
        await t.close();
      }
    });
  }

  test("a joke panel open below stays on its own slot", async () => {
    const t = await app.open({
      profile: storedWith([[["a", "one"], ["b", "two"], ["c", "three"]], [], [], []]),
    });
    try {
      const { page } = t;
      await rows(page).nth(0).getByTitle("Remove slot").click();
      await rows(page).nth(1).getByText("Goof it").click();
      await ctrlZ(page); // in the prompt, untouched: nothing of its own to undo
      assert.deepEqual((await screen(page)).rows, [["a", "one"], ["b", "two"], ["c", "three"]]);
      assert.equal(await rows(page).nth(2).locator(".goof").count(), 1);
      assert.equal(await page.locator(".goof").count(), 1);
    } finally {
      await t.close();
    }
  });

  test("Ctrl+Z in a field typed in is the field's own, and waits for a question", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([[["a", "one"], ["b", "two"], ["w", "forward"]], [], [], []],
          { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      await rows(page).nth(0).getByTitle("Remove slot").click();
      const removed = await screen(page);
      assert.equal(removed.status, "Removed slot 1.");

      // The field's own undo takes back the typing and keeps Ctrl+Z once it has nothing left
      // to take back (five presses are more than three keys make steps): the slot stays
      // removed. Its redo comes with it. How the engine groups typed keys into steps is its
      // own, so the redo is checked by redoing them all.
      for (const field of [textField(page, 0), keyField(page, 1)]) {
        const was = await field.inputValue();
        await field.click();
        await page.keyboard.press("End");
        await page.keyboard.type("xyz");
        await ctrlZ(page, 5);
        assert.deepEqual(await screen(page),
          { ...removed, focus: await field.getAttribute("data-fid") });
        await page.keyboard.press("Control+Shift+z");
        assert.notEqual(await field.inputValue(), was);
        for (let k = 0; k < 3; k += 1) {
          await page.keyboard.press("Control+y");
        }
        assert.equal(await field.inputValue(), `${was}xyz`);
        await ctrlZ(page, 4);
        assert.equal(await field.inputValue(), was);
      }
      // The prompt of the joke panel too.
      await rows(page).nth(0).getByText("Goof it").click();
      await page.keyboard.type("dave");
      await ctrlZ(page, 5);
      assert.equal(await page.locator(".goof textarea").inputValue(), "");
      assert.equal((await screen(page)).rows.length, 2);
      await page.keyboard.press("Escape");

      // While a write asks first (w moves the player forward), the page behind is left alone.
      await page.getByText("Write to CS2").click();
      await page.locator("dialog[open]").waitFor();
      await ctrlZ(page);
      assert.equal((await screen(page)).rows.length, 2);
      await page.keyboard.press("Escape");
      assert.equal(await page.locator("dialog").count(), 0);
      await ctrlZ(page);
      assert.deepEqual((await screen(page)).rows, [["a", "one"], ["b", "two"], ["w", "forward"]]);
      assert.equal(t.ipc.of("write_cfgs").length, 0);
    } finally {
      await t.close();
    }
  });

  test("another status hides the button, Ctrl+Z still works; after a write it says so",
    async () => {
      const t = await app.open({
        steam: true,
        profile: ({ cfgDir }) =>
          storedWith([[["f1", "one"], ["f2", "two"]], [], [], []], { cfg_dir: cfgDir }),
      });
      try {
        const { page } = t;
        const write = page.getByText("Write to CS2");
        const cases = [
          // what comes between, the status it leaves, and what the undo says
          [page.getByText("Add to autoexec"), "Created autoexec.cfg with exec quipkit.",
            "Slot 1 is back."],
          [write, "Wrote 5 cfg files. In CS2: exec quipkit (or restart if it's in your autoexec).",
            "Slot 1 is back. Write to CS2 again to update the game."],
        ];
        for (const [between, status, undone] of cases) {
          await rows(page).nth(0).getByTitle("Remove slot").click();
          await between.click();
          await page.locator(".status", { hasText: status }).waitFor();
          assert.equal((await screen(page)).undo, null, status);
          await ctrlZ(page);
          assert.deepEqual(await screen(page), {
            page: "↑ Page 1",
            rows: [["f1", "one"], ["f2", "two"]],
            status: undone,
            undo: null,
            focus: "key:0:0",
          });
        }
        // The write went without the slot: the game has it only once written again.
        const page1 = await readFile(path.join(t.cfgDir, "quipkit_page1.cfg"), "utf8");
        assert.doesNotMatch(page1, /"f1"/);
        assert.match(page1, /bind "f2" "say two"/);
      } finally {
        await t.close();
      }
    });
});

// Asks for a joke line in the slot's panel and puts it in the slot by the panel's own Use
// this; or, given `earlier`, asks once more and puts in that line from the list of earlier
// ones.
async function useLine(page, index, earlier) {
  await rows(page).nth(index).getByText("Goof it").click();
  await page.locator(".goof textarea").fill("dave");
  await page.getByText("Generate").click();
  await page.getByText("Again").waitFor();
  if (earlier === undefined) {
    await page.getByRole("button", { name: "Use this", exact: true }).click();
    return;
  }
  await page.getByText("Again").click();
  await page.getByRole("button", { name: `Use this: ${earlier}`, exact: true }).click();
}

describe("a replaced message", () => {
  test("Use this over a message: Ctrl+Z right after puts it back, and saves", async () => {
    const replies = ["gg ez", "gg ez", "gg wp"];
    const goof = await startGoofServer(() => ({ body: { line: replies.shift() } }));
    const t = await app.open({
      goofUrl: goof.url,
      profile: storedWith([[["kp_1", ""], ["kp_2", "my own line"]], [], [], []]),
    });
    try {
      const { page } = t;
      // An empty message throws nothing away.
      await useLine(page, 0);
      assert.deepEqual(await screen(page), {
        page: "↑ Page 1",
        rows: [["kp_1", "gg ez"], ["kp_2", "my own line"]],
        status: "",
        undo: null,
        focus: "text:0:0",
      });

      // An earlier line from the list throws the message away as well.
      await useLine(page, 1, "gg ez");
      assert.deepEqual(await screen(page), {
        page: "↑ Page 1",
        rows: [["kp_1", "gg ez"], ["kp_2", "gg ez"]],
        status: "Replaced slot 2's message.",
        undo: "Undo: Replaced slot 2's message.",
        focus: "text:0:1",
      });
      await ctrlZ(page);
      assert.deepEqual(await screen(page), {
        page: "↑ Page 1",
        rows: [["kp_1", "gg ez"], ["kp_2", "my own line"]],
        status: "Slot 2's message is back.",
        undo: null,
        focus: "text:0:1",
      });
      assert.equal(await rows(page).nth(1).locator(".count").textContent(), "11/120");
      await flush(page);
      assert.deepEqual((await savedSlots(t))[0], [["kp_1", "gg ez"], ["kp_2", "my own line"]]);
    } finally {
      await t.close();
      await goof.close();
    }
  });

  test("an undo over what was typed since keeps that for Undo in turn", async () => {
    const goof = await startGoofServer(() => ({ body: { line: "gg ez" } }));
    const t = await app.open({
      goofUrl: goof.url,
      profile: storedWith([[["kp_1", "mine"]], [], [], []]),
    });
    try {
      const { page } = t;
      await useLine(page, 0);
      await page.keyboard.press("End");
      await page.keyboard.type(" lol");
      await page.locator(".tab").nth(2).click();

      const steps = [
        // the message after each Ctrl+Z, the status and its Undo
        ["mine", "Slot 1's message is back.", "Undo: Slot 1's message is back."],
        ["gg ez lol", "Slot 1's message is back.", null],
        ["gg ez lol", "Nothing to undo.", null],
      ];
      for (const [text, status, undo] of steps) {
        await ctrlZ(page);
        assert.deepEqual(await screen(page), {
          page: "↑ Page 1", rows: [["kp_1", text]], status, undo, focus: "text:0:0",
        });
      }
      await flush(page);
      assert.deepEqual((await savedSlots(t))[0], [["kp_1", "gg ez lol"]]);
    } finally {
      await t.close();
      await goof.close();
    }
  });
});

describe("replaced keys", () => {
  test("a rename, a captured key and Use CS2 key names can each be taken back", async () => {
    const t = await app.open({
      profile: storedWith([
        [["kp_end", "one"], ["f2", "two"], ["", "three"]],
        [["kp_slash", "x"]],
        [],
        [["kp_pgup", ""]],
      ]),
    });
    try {
      const { page } = t;
      const keys = async () => (await screen(page)).rows.map(([key]) => key);

      // Typed in first: once the page sets a field's text, Ctrl+Z there is the page's.
      await keyField(page, 0).fill("KP_End");
      await rows(page).nth(0).getByRole("button", { name: "Use kp_1 for slot 1" }).click();
      assert.deepEqual(await screen(page), {
        page: "↑ Page 1",
        rows: [["kp_1", "one"], ["f2", "two"], ["", "three"]],
        status: "Renamed slot 1's key to kp_1.",
        undo: "Undo: Renamed slot 1's key to kp_1.",
        focus: "key:0:0",
      });
      await ctrlZ(page);
      assert.deepEqual(await keys(), ["kp_end", "f2", ""]);
      assert.equal((await screen(page)).status, "Slot 1's key is back.");

      // A captured key over a typed one; over an empty key it throws nothing away.
      await rows(page).nth(1).locator("button.capture").click();
      await page.keyboard.press("Numpad5");
      assert.equal((await screen(page)).undo, "Undo: Set slot 2's key to kp_5.");
      await rows(page).nth(2).locator("button.capture").click();
      await page.keyboard.press("F9");
      assert.deepEqual(await keys(), ["kp_end", "kp_5", "f9"]);
      assert.equal((await screen(page)).undo, "Undo: Set slot 2's key to kp_5.");
      await page.locator(".status .undo").click();
      assert.deepEqual(await screen(page), {
        page: "↑ Page 1",
        rows: [["kp_end", "one"], ["f2", "two"], ["f9", "three"]],
        status: "Slot 2's key is back.",
        undo: null,
        focus: "key:0:1",
      });

      // Every page at once, from a page holding none: the first page that does is shown,
      // and the notice comes back with the old names.
      await page.locator(".tab").nth(2).click();
      await page.getByRole("button", { name: "Use CS2 key names" }).click();
      assert.equal((await screen(page)).status, "Renamed 3 keys to their CS2 names.");
      assert.equal(await page.locator(".keynotice").count(), 0);
      await ctrlZ(page);
      assert.deepEqual(await screen(page), {
        page: "↑ Page 1",
        rows: [["kp_end", "one"], ["f2", "two"], ["f9", "three"]],
        status: "The 3 old key names are back.",
        undo: null,
        focus: "key:0:0",
      });
      assert.equal(await page.locator(".keynotice").count(), 1);
      await flush(page);
      assert.deepEqual((await savedSlots(t)).map((p) => p.map(([key]) => key)), [
        ["kp_end", "f2", "f9"], ["kp_slash"], [], ["kp_pgup"],
      ]);
    } finally {
      await t.close();
    }
  });
});
