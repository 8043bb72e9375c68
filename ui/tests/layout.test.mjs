// The screen at the window's first size and at its smallest: the header, the status line and
// the tabs stay in sight while the rows scroll in a region of their own, a row reached from
// the keyboard comes into sight below them, the hint line under each row keeps the rows where
// they are, the scrolling keys and the wheel work from the parts above the rows, and Ctrl+S
// writes as "Write to CS2" does.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  cs2Keys, keyField, keysFile, rows, storedWith, textField, until, useApp,
} from "./harness.mjs";

const app = useApp();

// The window's size when it opens, and the least it can be made.
const SIZES = [
  { width: 1100, height: 760, rowsInSight: 8 },
  { width: 900, height: 600, rowsInSight: 6 },
];

// Twelve rows with distinct keys and messages.
const TWELVE = Array.from({ length: 12 }, (_, k) => [`f${k + 1}`, `line ${k}`]);

const region = (page) => page.locator("section.page");

// For each selector, whether its first element is wholly in the window and on top at its
// centre (the point hits it or something inside it), so nothing covers it.
function uncovered(page, selectors) {
  return page.evaluate((list) => {
    const seen = (node) => {
      const box = node.getBoundingClientRect();
      const inside = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight &&
        box.right <= innerWidth;
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return inside && node.contains(hit);
    };
    return Object.fromEntries(list.map((css) => [css, seen(document.querySelector(css))]));
  }, selectors);
}

const ALWAYS_IN_SIGHT = [
  "[data-fid=write]",
  ".status",
  ".tab:nth-child(1)",
  ".tab:nth-child(2)",
  ".tab:nth-child(3)",
  ".tab:nth-child(4)",
];

function allTrue(selectors) {
  return Object.fromEntries(selectors.map((css) => [css, true]));
}

// Where the rows can be seen: the region's inside, below the tabs.
const sightOf = (page) =>
  region(page).evaluate((section) => {
    const box = section.getBoundingClientRect();
    const tabs = document.querySelector(".tabs").getBoundingClientRect();
    return { top: Math.max(box.top + section.clientTop, tabs.bottom), bottom: box.bottom };
  });

// The rows wholly in sight, with nothing over their key field.
function rowsInSight(page) {
  return page.evaluate(() => {
    const section = document.querySelector("section.page");
    const box = section.getBoundingClientRect();
    return [...section.querySelectorAll(":scope > .row")].filter((row) => {
      const r = row.getBoundingClientRect();
      const field = row.querySelector("input").getBoundingClientRect();
      const hit = document.elementFromPoint(field.left + 5, field.top + field.height / 2);
      return r.top >= box.top && r.bottom <= box.bottom && row.contains(hit);
    }).length;
  });
}

// Neither the window nor the column around the rows scrolls: only the rows do.
const columnScrolls = (page) =>
  page.evaluate(() =>
    [document.scrollingElement, document.getElementById("app")].map(
      (node) => node.scrollHeight > node.clientHeight || node.scrollTop !== 0,
    ));

async function wheelToBottom(page) {
  const box = await region(page).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const atBottom = () =>
    region(page).evaluate((s) => s.scrollTop + s.clientHeight >= s.scrollHeight - 1);
  await until(async () => (await atBottom()) || (await page.mouse.wheel(0, 300), false));
}

describe("the header stays", () => {
  for (const size of SIZES) {
    test(`at ${size.width} x ${size.height} the rows scroll under a header that stays`, async () => {
      const t = await app.open({ steam: true });
      try {
        const { page } = t;
        await page.setViewportSize(size);
        assert.equal(await rows(page).count(), 12);
        assert.deepEqual(await columnScrolls(page), [false, false]);
        assert.ok((await rowsInSight(page)) >= size.rowsInSight, `${await rowsInSight(page)} rows`);
        await page.getByText("Add to autoexec").click();
        await page.locator(".status.ok").waitFor();
        const headerAt = await page.locator("header").boundingBox();

        await wheelToBottom(page);
        assert.deepEqual(await uncovered(page, ALWAYS_IN_SIGHT), allTrue(ALWAYS_IN_SIGHT));
        const last = ["section.page > .row:nth-child(12) input", "section.page > .add"];
        assert.deepEqual(await uncovered(page, last), allTrue(last));
        assert.deepEqual(await page.locator("header").boundingBox(), headerAt);
        assert.deepEqual(await columnScrolls(page), [false, false]);
      } finally {
        await t.close();
      }
    });
  }

  test("a control reached with Tab or Shift+Tab comes into sight below the tabs", async () => {
    const t = await app.open({ steam: true });
    try {
      const { page } = t;
      await page.setViewportSize(SIZES[1]);
      await keyField(page, 0).focus();
      const check = async (key) => {
        await page.keyboard.press(key);
        const where = await page.evaluate(() => {
          const focused = document.activeElement;
          const box = focused.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return {
            fid: focused.dataset.fid,
            top: box.top,
            bottom: box.bottom,
            onTop: focused.contains(hit),
          };
        });
        const sight = await sightOf(page);
        assert.ok(where.top >= sight.top && where.bottom <= sight.bottom,
          `${key} to ${where.fid}: ${where.top}..${where.bottom} outside ${sight.top}..${sight.bottom}`);
        assert.ok(where.onTop, `${key} to ${where.fid} is covered`);
        return where.fid;
      };
      let fid;
      do {
        fid = await check("Tab");
      } while (fid !== "add");
      assert.ok((await region(page).evaluate((s) => s.scrollTop)) > 0, "the rows scrolled");
      do {
        fid = await check("Shift+Tab");
      } while (fid !== "key:0:0");
    } finally {
      await t.close();
    }
  });

  test("a render keeps the rows where they were; another page starts at its top", async () => {
    const many = Array.from({ length: 200 }, (_, k) => [`scancode${k + 4}`, `line ${k}`]);
    const t = await app.open({ profile: storedWith([many, [["f1", "a"]], [], []]) });
    try {
      const { page } = t;
      await page.setViewportSize(SIZES[1]);
      await until(async () => (await rows(page).count()) === 200);
      await region(page).evaluate((s) => (s.scrollTop = 6000));
      // Within one task, so nothing drawn later can help: the render itself keeps the view.
      const after = await page.evaluate(() => {
        document.querySelector("[data-fid=autoexec]").click(); // a status, so a render
        const section = document.querySelector("section.page");
        const box = section.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + 100, box.bottom - 30);
        return { top: section.scrollTop, rowInSight: hit?.closest(".row") !== null };
      });
      assert.deepEqual(after, { top: 6000, rowInSight: true });
      await page.locator(".tab.active").click();
      assert.equal(await region(page).evaluate((s) => s.scrollTop), 6000, "the same page");
      await page.locator(".tab").nth(1).click();
      assert.equal(await region(page).evaluate((s) => s.scrollTop), 0);
      await page.locator(".tab").nth(0).click();
      assert.equal(await region(page).evaluate((s) => s.scrollTop), 0);
    } finally {
      await t.close();
    }
  });

  test("a row the player goes on to use comes into sight: an opened joke panel, a new slot", async () => {
    const t = await app.open({ profile: storedWith([TWELVE, [], [], []]) });
    try {
      const { page } = t;
      await page.setViewportSize(SIZES[1]);
      const inSight = async (css) => {
        const box = await page.locator(css).boundingBox();
        const sight = await sightOf(page);
        return box.y >= sight.top && box.y + box.height <= sight.bottom;
      };
      // The last row in sight, at the bottom edge: its panel opens below it.
      const last = (await rowsInSight(page)) - 1;
      await rows(page).nth(last).getByText("Goof it").click();
      assert.ok(await inSight(".goof"), "the joke panel");
      await page.keyboard.press("Escape");
      await wheelToBottom(page);
      await page.getByText("+ Add slot").click();
      assert.ok(await inSight("section.page > .row:nth-child(13)"), "the new row");
    } finally {
      await t.close();
    }
  });

  test("parts above the rows that fill the window: the column scrolls, never the window", async () => {
    const folder = `/home/player/${"a-very-long-library-folder/".repeat(120)}cfg`;
    const t = await app.open({ profile: storedWith([[["f1", "a"]], [], [], []], { cfg_dir: folder }) });
    try {
      const { page } = t;
      await page.setViewportSize(SIZES[1]);
      assert.deepEqual(await columnScrolls(page), [false, true]);
      assert.ok((await region(page).evaluate((s) => s.clientHeight)) >= 130, "room for rows");
      // The wheel over the header scrolls the column itself, down to the rows.
      await page.mouse.move(450, 40);
      await page.mouse.wheel(0, 5000);
      await until(() => page.evaluate(() => {
        const column = document.getElementById("app");
        return column.scrollTop + column.clientHeight >= column.scrollHeight - 1;
      }));
      const first = ["section.page > .row:nth-child(1) input"];
      assert.deepEqual(await uncovered(page, first), allTrue(first));
      assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
    } finally {
      await t.close();
    }
  });
});

describe("scrolling from above the rows", () => {
  test("the scrolling keys and the wheel move the rows; fields, buttons and tabs keep theirs", async () => {
    const forty = Array.from({ length: 40 }, (_, k) => [`scancode${k + 4}`, `line ${k}`]);
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) => storedWith([forty, [], [], []], { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      await page.setViewportSize(SIZES[1]);
      const top = () => region(page).evaluate((s) => s.scrollTop);
      const [page1, end] = await region(page).evaluate((s) => [
        s.clientHeight * 0.875,
        s.scrollHeight - s.clientHeight,
      ]);
      const nothing = () => page.evaluate(() => document.activeElement.blur());
      const on = (css) => () => page.locator(css).focus();
      const cases = [
        ["PageDown", nothing, 0, page1],
        ["ArrowDown", nothing, 0, 40],
        ["End", nothing, 0, end],
        ["Home", nothing, end, 0],
        ["ArrowUp", nothing, end, end - 40],
        ["PageUp", on("[data-fid=write]"), end, end - page1],
        ["Space", nothing, 0, page1],
        ["Shift+Space", nothing, end, end - page1],
        ["PageDown", on(".tab.active"), 0, page1],
        // A button takes its Space, the tabs their arrows: the rows stay.
        ["Space", on("[data-fid=autoexec]"), 0, 0],
        ["ArrowRight", on(".tab.active"), 0, 0],
      ];
      for (const [key, focus, from, to] of cases) {
        await page.locator(".tab").nth(0).click();
        await until(async () => (await region(page).evaluate((s) => s.scrollHeight)) > end);
        await region(page).evaluate((s, y) => (s.scrollTop = y), from);
        await focus();
        await page.keyboard.press(key);
        assert.ok(Math.abs((await top()) - to) < 1, `${key}: ${await top()}, not ${to}`);
      }
      assert.equal(await page.locator(".tab.active").textContent(), "↓ Page 2");
      assert.equal(await page.locator(".status").textContent(), "Created autoexec.cfg with exec quipkit.");

      await page.locator(".tab").nth(0).click();
      await page.mouse.move(450, 40); // over the header
      await page.mouse.wheel(0, 200);
      await until(async () => (await top()) === 200);
      await page.mouse.wheel(0, -120);
      await until(async () => (await top()) === 80);
    } finally {
      await t.close();
    }
  });

  test("nothing scrolls under the question before a write", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([TWELVE.map(([key, text], k) => [k === 0 ? "w" : key, text]), [], [], []],
          { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      await page.setViewportSize(SIZES[1]);
      await page.getByText("Write to CS2").click();
      await page.locator("dialog.ask").waitFor();
      await page.mouse.move(450, 40);
      await page.mouse.wheel(0, 300);
      await page.keyboard.press("PageDown");
      assert.equal(await region(page).evaluate((s) => s.scrollTop), 0);
    } finally {
      await t.close();
    }
  });
});

describe("the hint line", () => {
  // Every row's place and height: what must not move when a hint comes or goes.
  const rowBoxes = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll("section.page > .row")].map((row) => {
        const box = row.getBoundingClientRect();
        return [box.top, box.height];
      }));

  test("a hint that comes or goes moves no row; a long one keeps to its line", async () => {
    const long = `"${"a quoted line that goes on ".repeat(8)}"`;
    const buys = "buy m4a1; buy ak47; buy vesthelm; buy defuser; buy smokegrenade; buy flashbang; " +
      "buy hegrenade; buy molotov; buy incgrenade; buy decoy; say_team bought everything";
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) => storedWith([TWELVE, [], [], []], { cfg_dir: cfgDir }),
      setup: (paths) => cs2Keys(paths, { KP_3: buys }, keysFile({})),
    });
    try {
      const { page } = t;
      await page.setViewportSize(SIZES[1]);
      const still = await rowBoxes(page);
      const capture = rows(page).nth(2).locator("button.capture");
      const steps = [
        ["an old keypad name", () => keyField(page, 1).fill("kp_end")],
        ["its rename", () => rows(page).nth(1).getByRole("button", { name: "Use kp_1" }).click()],
        ["a message written otherwise", () => textField(page, 3).fill(long)],
        ["both sides at once", () => keyField(page, 3).fill("kp_end")],
        ["a capture", () => capture.click()],
        ["the capture given up", () => page.keyboard.press("Escape")],
        ["a plain message again", () => textField(page, 3).fill("plain")],
        ["a name CS2 does not know", () => keyField(page, 4).fill("nosuchkey")],
        ["what the key does in CS2", async () => {
          await keyField(page, 5).fill("kp_3");
          await rows(page).nth(5).locator(".cs2use").waitFor();
        }],
      ];
      for (const [what, act] of steps) {
        await act();
        assert.deepEqual(await rowBoxes(page), still, what);
      }
      // Each side one line, cut, in the whole of it in its tooltip; the two sides apart, and
      // the rename button whole and on top.
      await textField(page, 3).fill(long);
      const line = await rows(page).nth(3).evaluate((row) => {
        const key = row.querySelector(".keyhint > span").getBoundingClientRect();
        const preview = row.querySelector(".preview");
        const message = preview.getBoundingClientRect();
        const button = row.querySelector(".keyhint button").getBoundingClientRect();
        const hit = document.elementFromPoint(button.left + button.width / 2,
          button.top + button.height / 2);
        return {
          apart: key.right <= message.left,
          cut: preview.scrollWidth > preview.clientWidth,
          lines: [...row.querySelectorAll(".keyhint > *, .preview")].map(
            (part) => part.getClientRects().length),
          tooltip: preview.title === preview.textContent,
          button: hit?.textContent,
        };
      });
      assert.deepEqual(line, {
        apart: true, cut: true, lines: [1, 1, 1], tooltip: true, button: "Use kp_1",
      });
      const use = rows(page).nth(5).locator(".cs2use");
      assert.equal(await use.evaluate((node) => node.getClientRects().length), 1);
      assert.ok(await use.evaluate((node) => node.scrollWidth > node.clientWidth), "cut");
      assert.deepEqual(await rowBoxes(page), still);
    } finally {
      await t.close();
    }
  });
});

describe("Ctrl+S", () => {
  // Whether the web view was left to do its own thing with each Ctrl+S: heard after the page.
  const watchSaveKeys = (page) =>
    page.evaluate(() => {
      window.saveKeysLeft = [];
      window.addEventListener("keydown", (event) => {
        if (event.ctrlKey && event.code === "KeyS") {
          window.saveKeysLeft.push(!event.defaultPrevented);
        }
      });
    });
  const saveKeysLeft = (page) => page.evaluate(() => window.saveKeysLeft);
  const writes = async (t) => {
    await t.page.evaluate(() => 0); // every call the page made so far has reached the native side
    return t.ipc.of("write_cfgs").length;
  };

  test("writes what is typed, from wherever the focus is, and bursts on the button", async () => {
    const t = await app.open({
      steam: true,
      reducedMotion: true, // no shake, so the button stays put for the burst's check
      profile: ({ cfgDir }) => storedWith([TWELVE, [], [], []], { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      await watchSaveKeys(page);
      const places = [
        ["a message field", () => textField(page, 11).focus(), "text:0:11"],
        ["a key field", () => keyField(page, 0).focus(), "key:0:0"],
        ["a tab", () => page.locator(".tab.active").focus(), "tab:0"],
        ["the joke panel's prompt", async () => {
          await rows(page).nth(1).getByText("Goof it").click();
          await page.locator(".goof textarea").focus();
        }, "prompt"],
        ["nothing", () => page.evaluate(() => document.activeElement.blur()), undefined],
      ];
      for (const [k, [where, focus, fid]] of places.entries()) {
        await focus();
        if (k === 0) {
          await page.keyboard.type(" typed");
        }
        // The status line of this write is a new one: every render draws its own.
        await page.evaluate(() => (document.querySelector(".status").dataset.seen = "yes"));
        await page.keyboard.press("Control+S");
        await page.locator(".status.ok:not([data-seen])").waitFor();
        assert.equal(await writes(t), k + 1, where);
        assert.equal(await page.evaluate(() => document.activeElement.dataset.fid), fid, where);
      }
      const sent = t.ipc.of("write_cfgs")[0].args.stored.profile.pages[0].slots[11].text;
      assert.equal(sent, "line 11 typed");
      const off = await page.evaluate(() => {
        const box = document.querySelector("[data-fid=write]").getBoundingClientRect();
        const burst = document.querySelector(".boom").style;
        return [parseFloat(burst.left) - (box.left + box.width / 2),
          parseFloat(burst.top) - (box.top + box.height / 2)];
      });
      assert.ok(off.every((d) => Math.abs(d) < 0.1), `the burst is ${off} off the button's centre`);

      // A held key writes once; a waiting capture takes the press as the key s.
      await page.keyboard.down("Control");
      await page.keyboard.down("s");
      await page.keyboard.down("s");
      await page.keyboard.up("s");
      await rows(page).nth(4).locator("button.capture").click();
      await page.keyboard.press("s");
      await page.keyboard.up("Control");
      assert.equal(await keyField(page, 4).inputValue(), "s");
      assert.equal(await writes(t), places.length + 1);
      assert.deepEqual(await saveKeysLeft(page), Array(places.length + 2).fill(false));
    } finally {
      await t.close();
    }
  });

  test("asks the same question as the button when a key the game needs is taken", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([[["w", "gg"], ["f2", "two"]], [], [], []], { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      await watchSaveKeys(page);
      const dialog = page.locator("dialog.ask");
      await page.getByText("Write to CS2").click();
      const asked = await dialog.innerText();
      await dialog.getByText("Cancel").click();

      await textField(page, 1).focus();
      await page.keyboard.press("Control+S");
      assert.equal(await dialog.innerText(), asked);
      assert.match(asked, /w: moves you forward \(\+forward\)/);
      await page.keyboard.press("Control+S"); // the question's answer comes first
      assert.equal(await dialog.count(), 1);
      await dialog.getByText("Cancel").click();
      assert.equal(await dialog.count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.fid), "text:0:1");
      assert.equal(await writes(t), 0);

      await page.keyboard.press("Control+S");
      await dialog.getByText("Write anyway").click();
      await page.locator(".status.ok").waitFor();
      assert.equal(await writes(t), 1);
      assert.deepEqual(await saveKeysLeft(page), [false, false, false]);
    } finally {
      await t.close();
    }
  });
});
