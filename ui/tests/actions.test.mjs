// The header's actions and the hint's Copy: pick folder, write to CS2, add to autoexec.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import {
  CFG_FILES,
  flush,
  storedWith,
  until,
  useApp,
} from "./harness.mjs";

const app = useApp();

async function statusOf(page) {
  const status = page.locator(".status");
  return [await status.getAttribute("class"), await status.textContent()];
}

describe("pick folder", () => {
  test("a chosen folder is shown, reported and saved; a cancel changes nothing", async () => {
    const chosen = "/games/My Games/😀 cfg/";
    const t = await app.open({ steam: false, picks: [chosen, null] });
    try {
      const { page } = t;
      await page.getByText("Pick folder").click();
      await page.locator(".status.ok").waitFor();
      assert.deepEqual(await statusOf(page), ["status ok", "CS2 folder set."]);
      const folder = page.locator("header .folder");
      assert.equal(await folder.textContent(), `CS2 cfg folder: ${chosen}`);
      assert.equal(await folder.getAttribute("class"), "folder");
      await flush(page);
      assert.equal((await t.savedProfile()).settings.cfg_dir, chosen);

      await page.getByText("Pick folder").click();
      await until(() => t.ipc.of("pick_cfg_dir")[1]?.reply);
      assert.equal(await folder.textContent(), `CS2 cfg folder: ${chosen}`);
      assert.deepEqual(await statusOf(page), ["status ok", "CS2 folder set."]);
      await flush(page);
      assert.equal(t.ipc.of("save_state").length, 1);
    } finally {
      await t.close();
    }
  });
});

describe("write to CS2", () => {
  test("writes the five files, reports them and bursts where the pointer clicked", async () => {
    const t = await app.open({
      steam: true,
      profile: ({ cfgDir }) => storedWith([[["kp_5", "gg wp"]], [], [], []], { cfg_dir: cfgDir }),
    });
    try {
      const { page } = t;
      const box = await page.getByText("Write to CS2").boundingBox();
      const at = { x: Math.round(box.x + 12), y: Math.round(box.y + 9) };
      await page.mouse.click(at.x, at.y);
      await page.locator(".status.ok").waitFor();
      assert.deepEqual(await statusOf(page), [
        "status ok",
        "Wrote 5 cfg files. In CS2: exec quipkit (or restart if it's in your autoexec).",
      ]);
      for (const file of CFG_FILES) {
        assert.ok(existsSync(path.join(t.cfgDir, file)), file);
      }
      assert.match(await readFile(path.join(t.cfgDir, "quipkit_page1.cfg"), "utf8"), /gg wp/);

      const boom = await page.locator(".boom").evaluate((node) => ({
        parent: node.parentElement.tagName,
        left: node.style.left,
        top: node.style.top,
        particles: node.querySelectorAll("span").length,
      }));
      assert.deepEqual(boom, {
        parent: "BODY",
        left: `${at.x}px`,
        top: `${at.y}px`,
        particles: 60,
      });
    } finally {
      await t.close();
    }
  });

  test("failures show the native text verbatim and play no burst", async () => {
    const cases = [
      // cfg folder, page 1 slots, status
      [null, [["kp_5", "hi"]], "Pick your CS2 cfg folder first."],
      ["cfg", [["uparrow", "hi"]], 'page 1: "uparrow" switches pages, so it can\'t send a message'],
      ["cfg", [["kp_5", "a"], ["kp_5", "b"]], 'page 1: key "kp_5" is used twice'],
    ];
    for (const [folder, slots, text] of cases) {
      const t = await app.open({
        steam: folder !== null,
        profile: ({ cfgDir }) => storedWith([slots, [], [], []], { cfg_dir: folder && cfgDir }),
      });
      try {
        const { page } = t;
        await page.getByText("Write to CS2").click();
        await page.locator(".status.bad").waitFor();
        assert.deepEqual(await statusOf(page), ["status bad", text]);
        assert.equal(await page.locator(".boom").count(), 0);
        assert.equal(t.ipc.of("write_cfgs").length, 1, "the page makes no check of its own");
      } finally {
        await t.close();
      }
    }
  });
});

// For each step [prepare, status]: prepares, clicks the button `label`, and checks that its
// command `command` was answered and the status shows `status`; then `check(k)`. The command
// is called with the cfg folder.
async function clickThrough(t, label, command, steps, check = async () => {}) {
  for (const [k, [prepare, status]] of steps.entries()) {
    await prepare();
    await t.page.getByText(label).click();
    await until(() => t.ipc.of(command)[k]?.reply);
    await until(async () => (await statusOf(t.page))[1] === status[1]);
    assert.deepEqual(await statusOf(t.page), status);
    await check(k);
  }
  assert.deepEqual(t.ipc.of(command)[0].args, { cfgDir: t.cfgDir });
}

describe("add to autoexec", () => {
  test("reports each outcome, and an error as a failure", async () => {
    const t = await app.open({ steam: true });
    try {
      const autoexec = path.join(t.cfgDir, "autoexec.cfg");
      const steps = [
        [async () => {}, ["status ok", "Created autoexec.cfg with exec quipkit."]],
        [async () => {}, ["status ok", "autoexec.cfg already loads your binds."]],
        [() => writeFile(autoexec, "fps_max 300\n"),
          ["status ok", "Added exec quipkit to the end of autoexec.cfg."]],
        [() => rm(t.cfgDir, { recursive: true }),
          ["status bad", "No such file or directory (os error 2)"]],
      ];
      await clickThrough(t, "Add to autoexec", "add_autoexec", steps);
    } finally {
      await t.close();
    }
  });

  test("without a folder asks for one and calls nothing", async () => {
    const t = await app.open({ steam: false });
    try {
      const { page } = t;
      await page.getByText("Add to autoexec").click();
      assert.deepEqual(await statusOf(page), ["status bad", "Pick your CS2 cfg folder first."]);
      assert.deepEqual(t.ipc.commands(), ["load_state"]);
    } finally {
      await t.close();
    }
  });
});

describe("give my keys back", () => {
  test("writes the restore file, takes exec quipkit out of autoexec, and says what to type", async () => {
    const t = await app.open({ steam: true });
    try {
      const autoexec = path.join(t.cfgDir, "autoexec.cfg");
      const how = "Type exec quipkit_restore in the CS2 console to get your keys back.";
      const steps = [
        [() => writeFile(autoexec, "exec quipkit\nfps_max 300\n"),
          ["status ok", `Removed exec quipkit from autoexec. ${how}`]],
        [async () => {}, ["status ok", how]],
        [() => rm(t.cfgDir, { recursive: true }),
          ["status bad", "couldn't write the cfg files: No such file or directory (os error 2)"]],
      ];
      await clickThrough(t, "Give my keys back", "restore_binds", steps, async (k) => {
        if (k === 0) {
          assert.equal(await readFile(autoexec, "utf8"), "fps_max 300\n");
          const restore = await readFile(path.join(t.cfgDir, "quipkit_restore.cfg"), "utf8");
          assert.match(restore, /^unbind "uparrow"$/m);
        }
      });
    } finally {
      await t.close();
    }
  });
});

describe("copy", () => {
  test("puts the launch option on the clipboard and says so", async () => {
    const t = await app.open({ steam: false });
    try {
      const { page } = t;
      await t.context.grantPermissions(["clipboard-read", "clipboard-write"], {
        origin: app.origin,
      });
      await page.locator(".hint button.small").click();
      await page.locator(".status.ok").waitFor();
      assert.deepEqual(await statusOf(page), ["status ok", "Copied +exec autoexec."]);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "+exec autoexec");
    } finally {
      await t.close();
    }
  });
});
