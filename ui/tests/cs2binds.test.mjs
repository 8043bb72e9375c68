// The player's own CS2 binds: each row whose key the player already uses says what it does in
// CS2, the page arrows' uses stand above the tabs, and the status line counts what a write
// replaces, or says what part of a key file could not be read. Read at start, after a write
// and after a folder change.

import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import {
  checked, cs2Keys, keyField, keysFile, rows, storedWith, textField, until, useApp,
} from "./harness.mjs";

const app = useApp();

const BUY = "buy m4a1; buy ak47; buy vesthelm; buy defuser; buy smokegrenade; buy flashbang; " +
  "buy hegrenade; buy molotov; buy incgrenade; buy m4a1; buy ak47; buy vesthelm; buy defuser";

const hint = (page, index) => rows(page).nth(index).locator(".keyhint");
const status = (page) => page.locator(".status");

describe("the player's CS2 binds", () => {
  test("rows, arrows and the status say what a write replaces", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([[["kp_1", "gg"], ["kp_5", "hi"]], [["kp_2", ""]], [], []], { cfg_dir: cfgDir }),
      setup: (paths) =>
        cs2Keys(
          paths,
          { UPARROW: "+forward", DOWNARROW: "+back", KP_END: "buy vest", w: "+forward" },
          keysFile({ KP_1: BUY, KP_DOWNARROW: "buy awp", LEFTARROW: "exec quipkit_page3" }),
        ),
    });
    try {
      const { page } = t;
      // kp_2 has no message on page 2, so a write leaves it to the player.
      await status(page).getByText("A write replaces your CS2 bind of 1 key: kp_1.").waitFor();
      assert.equal(await status(page).getAttribute("class"), "status idle");

      // The row: a quiet line under the key, the whole command in its tooltip, cut to one line.
      const use = hint(page, 0).locator(".cs2use");
      assert.equal(await use.textContent(), `In CS2 this key does: ${BUY}`);
      assert.equal(await use.getAttribute("title"), `In CS2 this key does: ${BUY}`);
      assert.equal(await use.evaluate((node) => node.getClientRects().length), 1);
      assert.ok(await use.evaluate((node) => node.scrollWidth > node.clientWidth), "shortened");
      // The key field is described by that line.
      const described = await keyField(page, 0).getAttribute("aria-describedby");
      assert.equal(await page.locator(`#${described}`).textContent(),
        `In CS2 this key does: ${BUY}`);
      assert.equal(await hint(page, 1).textContent(), "");

      // Saydeck's own page switch on leftarrow is no bind of the player's.
      assert.equal(await page.locator(".arrowbinds").textContent(),
        "The page arrows replace your CS2 binds: uparrow (+forward), downarrow (+back)");
      assert.equal(await page.locator("#app > .arrowbinds + .tabs").count(), 1);

      // Typing a key the player uses: its row and the status follow at once.
      await keyField(page, 1).fill("kp_2");
      assert.equal(await hint(page, 1).textContent(), "In CS2 this key does: buy awp");
      // kp_2 on two pages is still one key.
      assert.equal(await status(page).textContent(),
        "A write replaces your CS2 binds of 2 keys: kp_1, kp_2.");
      await keyField(page, 1).fill("kp_22");
      assert.equal(await hint(page, 1).textContent(), "not a key CS2 knows");
      await keyField(page, 1).fill("kp_5");
      assert.equal(await hint(page, 1).textContent(), "");
      await keyField(page, 0).fill("kp_9");
      // Now only page 2 has kp_2, without a message: nothing of the player's is replaced.
      assert.equal(await status(page).textContent(), "");
      await keyField(page, 1).fill("kp_2");
      assert.equal(await status(page).textContent(), "A write replaces your CS2 bind of 1 key: kp_2.");
      // A key whose message goes is no longer taken, and comes back with a message.
      await textField(page, 1).fill(" ");
      assert.equal(await hint(page, 1).textContent(), "");
      assert.equal(await status(page).textContent(), "");
      await textField(page, 1).fill("hi");
      assert.equal(await hint(page, 1).textContent(), "In CS2 this key does: buy awp");
      assert.equal(await status(page).textContent(), "A write replaces your CS2 bind of 1 key: kp_2.");

      // Another status stands over the count; the write goes ahead and reads the binds again.
      await page.getByText("Write to CS2").click();
      await page.locator(".status.ok").waitFor();
      assert.match(await status(page).textContent(), /^Wrote 5 cfg files\./);
      await until(() => t.ipc.of("cs2_binds")[1]?.reply);
      assert.deepEqual(t.ipc.of("cs2_binds").map((call) => call.args), [
        { cfgDir: t.cfgDir }, { cfgDir: t.cfgDir },
      ]);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("a page-switch key in a slot is marked, not described by the player's bind", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith(
          [[["uparrow", "gg"], ["kp_1", "hi"], ["kp_2", "hey"]], [["rightarrow", "x"]], [], []],
          { cfg_dir: cfgDir },
        ),
      setup: (paths) =>
        cs2Keys(paths, { UPARROW: "+forward", DOWNARROW: "+back", KP_1: "buy vest" },
          keysFile({ RIGHTARROW: "+right" })),
    });
    try {
      const { page } = t;
      // The binds were read: the page arrows' uses stand above the tabs, kp_1's row says what
      // it does, and a write replaces that one key alone.
      await hint(page, 1).getByText("In CS2 this key does: buy vest").waitFor();
      assert.equal(await page.locator(".arrowbinds").textContent(),
        "The page arrows replace your CS2 binds: uparrow (+forward), downarrow (+back), " +
        "rightarrow (+right)");
      const onlyKp1 = "A write replaces your CS2 bind of 1 key: kp_1.";
      assert.equal(await status(page).textContent(), onlyKp1);

      // [the hint under the key, whether the field is marked]
      const row = async (index) => {
        await checked(page);
        return [
          await hint(page, index).textContent(),
          await keyField(page, index).getAttribute("aria-invalid"),
        ];
      };
      const switches = ["the arrow keys switch pages", "true"];
      assert.deepEqual(await row(0), switches, "uparrow as loaded");
      await keyField(page, 2).fill("DownArrow");
      assert.deepEqual(await row(2), switches, "downarrow as typed");
      assert.equal(await status(page).textContent(), onlyKp1);
      await page.getByRole("tab", { name: "↓ Page 2" }).click();
      assert.deepEqual(await row(0), switches, "rightarrow on page 2");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("a folder change reads them again", async () => {
    const other = await mkdtemp(path.join(tmpdir(), "saydeck-cfg-"));
    await writeFile(path.join(other, "user_keys_default.vcfg"), keysFile({ KP_5: "buy defuser" }));
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) => storedWith([[["kp_5", "hi"]], [], [], []], { cfg_dir: cfgDir }),
      picks: [other],
    });
    try {
      const { page } = t;
      await until(() => t.ipc.of("cs2_binds")[0]?.reply);
      assert.deepEqual(t.ipc.of("cs2_binds")[0].reply.ok, { binds: null, unread: null },
        "no key file yet");
      assert.equal(await hint(page, 0).textContent(), "");
      assert.equal(await page.locator(".arrowbinds").count(), 0);

      await page.getByText("Pick folder").click();
      await hint(page, 0).getByText("In CS2 this key does: buy defuser").waitFor();
      assert.deepEqual(t.ipc.of("cs2_binds").at(-1).args, { cfgDir: other });
      assert.equal(await status(page).textContent(), "CS2 folder set.");
    } finally {
      await t.close();
      await rm(other, { recursive: true, force: true });
    }
  });

  test("a key file that reads in part counts for the rest, and the status says what was lost", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([[["kp_1", "hi"], ["f5", "gg"]], [], [], []], { cfg_dir: cfgDir }),
      setup: (paths) =>
        cs2Keys(paths, { KP_1: "buy vest" },
          '"config"\n{\n\t"bindings"\n\t{\n\t\t"F5"\t\t"buy awp"\n\t\t"KP_1"\t\t"buy m4'),
    });
    try {
      const { page } = t;
      const player = path.join(t.home, "Steam/userdata/5/730/local/cfg/cs2_user_keys_0_slot0.vcfg");
      const note = `Part of your CS2 binds in ${player} could not be read ` +
        "(EOF while parsing a string at line 6 column 17); Saydeck used the rest.";
      // At start: the note alone. The key whose entry was lost has the game's default.
      await status(page).getByText(note, { exact: true }).waitFor();
      assert.equal(await status(page).getAttribute("class"), "status bad");
      assert.equal(await hint(page, 0).textContent(), "In CS2 this key does: buy vest");
      assert.equal(await hint(page, 1).textContent(), "In CS2 this key does: buy awp");
      assert.equal(await page.locator(".bindsmark").count(), 0);

      // After a write: what the write did, then the note, once.
      await page.getByText("Write to CS2").click();
      await until(() => t.ipc.of("cs2_binds")[1]?.reply);
      await status(page).getByText(/^Wrote 5 cfg files\./).waitFor();
      await until(async () => (await status(page).textContent()).endsWith(note));
      const said = await status(page).textContent();
      assert.equal(said.split(note).length, 2, said);
      assert.match(said, /^Wrote 5 cfg files\. In CS2: exec quipkit [^]* Part of your CS2 binds/);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("a key file the system cannot read leaves a marker with the reason, and no status", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) => storedWith([[["kp_1", "hi"]], [], [], []], { cfg_dir: cfgDir }),
      setup: ({ cfgDir }) => mkdir(path.join(cfgDir, "user_keys_default.vcfg")),
    });
    try {
      const { page } = t;
      const mark = page.locator(".arrowbinds .bindsmark");
      await mark.waitFor();
      const why = `Couldn't read your CS2 binds in ${path.join(t.cfgDir, "user_keys_default.vcfg")}: ` +
        "Is a directory (os error 21)";
      assert.equal(await mark.getAttribute("title"), why);
      assert.equal(await mark.getAttribute("aria-label"), `CS2 binds not read: ${why}`);
      assert.equal(await status(page).textContent(), "");
      assert.equal(await hint(page, 0).textContent(), "");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });
});

describe("keys the game needs", () => {
  const dialog = (page) => page.getByRole("dialog", { name: "Make keys the game needs into chat keys?" });
  const focused = (page) => page.evaluate(() => document.activeElement?.textContent);

  test("a write asks first, names each key in words, and Cancel or Escape writes nothing", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([[["mouse2", "hi"], ["kp_1", "gg"], ["space", ""], ["f", "ok"]], [], [], []],
                   { cfg_dir: cfgDir }),
      setup: (paths) =>
        cs2Keys(paths, { MOUSE2: "+attack2", SPACE: "+jump", F: "+lookatweapon" },
                keysFile({ KP_1: "buy ak47", MOUSE2: "+jump; -attack2" })),
    });
    try {
      const { page } = t;
      // The row says so before any write; a key without a message and one the game can spare
      // say nothing of it.
      await hint(page, 0).getByText("A write asks first.", { exact: false }).waitFor();
      assert.equal(await hint(page, 0).textContent(),
        "In CS2 this key makes you jump (+jump; -attack2). A write asks first.");
      assert.equal(await hint(page, 2).textContent(), "");
      assert.equal(await hint(page, 3).textContent(), "In CS2 this key does: +lookatweapon");

      const write = page.getByText("Write to CS2");
      await write.click();
      await dialog(page).waitFor();
      assert.deepEqual(await dialog(page).locator("li").allTextContents(),
        ["mouse2: makes you jump (+jump; -attack2)"]);
      assert.equal(await focused(page), "Cancel");
      // Focus stays inside: Tab and Shift+Tab go round the two buttons.
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "Write anyway");
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "Cancel");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(page), "Write anyway");
      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "detached" });
      assert.equal(await focused(page), "Write to CS2");

      await write.click();
      await dialog(page).getByRole("button", { name: "Cancel" }).click();
      await dialog(page).waitFor({ state: "detached" });
      assert.deepEqual(t.ipc.of("write_cfgs"), []);
      await assert.rejects(readFile(path.join(t.cfgDir, "quipkit_page1.cfg")));

      await write.click();
      await dialog(page).getByRole("button", { name: "Write anyway" }).click();
      await page.locator(".status.ok").waitFor();
      const page1 = await readFile(path.join(t.cfgDir, "quipkit_page1.cfg"), "utf8");
      assert.match(page1, /^bind "mouse2" "say hi"$/m);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("with no bind read, the keys that hold the game's actions by default count", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) =>
        storedWith([[["mouse1", "x"], ["w", ""], ["kp_1", "gg"]], [["shift", "y"]], [], []],
                   { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      await until(() => t.ipc.of("cs2_binds")[0]?.reply);
      assert.equal(await hint(page, 0).textContent(),
        "In CS2 this key usually fires your weapon. A write asks first.");
      assert.equal(await hint(page, 1).textContent(), "");
      await page.getByText("Write to CS2").click();
      assert.deepEqual(await dialog(page).locator("li").allTextContents(),
        ["mouse1: fires your weapon (+attack)", "shift: makes you walk quietly (+sprint)"]);
      await dialog(page).getByRole("button", { name: "Cancel" }).click();
      assert.deepEqual(t.ipc.of("write_cfgs"), []);
    } finally {
      await t.close();
    }
  });
});
