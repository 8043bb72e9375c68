// The header stays, in the real window: at the window's first size and at its smallest, real
// wheel steps (X's buttons 4 and 5, through xdotool) scroll the rows to their end and back,
// over the rows and over the header, while Write to CS2, the status line and the tabs keep
// their place, uncovered; and a real Ctrl+S writes the cfg files. WebKitWebDriver only reads
// the page and finds where its elements are. Screenshots of the rows scrolled to their end,
// at both sizes, go under the build folder.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { grabWindow } from "./grab.mjs";
import { startApp, waitFor } from "./webdriver.mjs";

const APP = process.env.SAYDECK_APP;
const SHOTS = process.env.SAYDECK_SHOTS ?? tmpdir();
const CFG_TAIL = "steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg";
const ROWS = 16;
const run = promisify(execFile);

let home;
let cfgDir;
let app;
let window;

before(async () => {
  home = mkdtempSync(join(tmpdir(), "saydeck-layout-"));
  cfgDir = join(home, "data", "Steam", CFG_TAIL);
  mkdirSync(cfgDir, { recursive: true });
  const dataDir = join(home, "data", "com.tarnel.saydeck");
  mkdirSync(dataDir, { recursive: true });
  // Rows enough to scroll at either size; one with a hint on each side of its hint line.
  const slots = Array.from({ length: ROWS }, (_, k) => ({ key: `f${k + 1}`, text: `line ${k + 1}` }));
  slots[1] = { key: "kp_end", text: 'say "gg"; say "wp"' };
  writeFileSync(join(dataDir, "profile.json"), JSON.stringify({
    profile: { version: 1, pages: [{ slots }, { slots: [] }, { slots: [] }, { slots: [] }] },
    settings: { cfg_dir: cfgDir, temperature: 1 },
  }));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  app = await startApp({ binary: APP, env });
  await app.call("POST", "/url", { url: "saydeck://app/index.html" });
  // The window is found by the app's own process: other window tests may run at the same time,
  // each on a display of its own.
  const pid = (await run("pgrep", ["-P", String(app.driver.pid), "-x", "saydeck"])).stdout.trim();
  const { stdout } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", pid],
                               { timeout: 15_000 });
  window = stdout.trim().split("\n")[0];
  await waitFor(() => app.run(`return document.querySelectorAll("section.page > .row").length
                               === ${ROWS};`), 15_000, "the first screen");
});

after(async () => {
  await app?.end();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

// The rows' region: how far it is scrolled, how far it can be, and where its middle is.
const region = () => app.run(`const s = document.querySelector("section.page");
                              const box = s.getBoundingClientRect();
                              return { top: s.scrollTop, end: s.scrollHeight - s.clientHeight,
                                       x: box.left + box.width / 2, y: box.top + box.height / 2 };`);

// Whether each element is wholly in the window and on top at its centre; and whether the
// window or the column around the rows scrolled.
const layout = () => app.run(`
  const seen = (css) => {
    const node = document.querySelector(css);
    const box = node.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return box.top >= 0 && box.bottom <= innerHeight && node.contains(hit);
  };
  const list = ["[data-fid=write]", ".status", ".tabs", ".tab:nth-child(4)",
                "section.page > .row:nth-child(${ROWS}) input", "section.page > .add"];
  return {
    seen: list.filter((css) => !seen(css)),
    scrolled: [document.scrollingElement, document.getElementById("app")]
      .filter((node) => node.scrollTop !== 0 || node.scrollHeight > node.clientHeight).length,
  };`);

// Real wheel steps with the pointer on (x, y) of the page, until `done` holds.
async function wheel(x, y, button, done, what) {
  await run("xdotool", ["mousemove", "--window", window, String(Math.round(x)),
                        String(Math.round(y))]);
  await waitFor(async () => (await done()) || (await run("xdotool", ["click", button]), false),
                20_000, what);
}

for (const [width, height] of [[1100, 760], [900, 600]]) {
  test(`at ${width} x ${height} the wheel scrolls the rows under a header that stays`, async () => {
    await run("xdotool", ["windowsize", "--sync", window, String(width), String(height)]);
    await waitFor(async () => {
      const size = await app.run("return [innerWidth, innerHeight];");
      return size[0] === width && size[1] === height;
    }, 10_000, `the window at ${width} x ${height}`);
    await app.run(`document.querySelector("section.page").scrollTop = 0;`);
    const header = await app.run(`const box = document.querySelector("header").getBoundingClientRect();
                                  return [box.top, box.bottom];`);

    const { x, y } = await region();
    await wheel(x, y, "5", async () => {
      const r = await region();
      return r.end > 0 && r.top >= r.end - 1;
    }, "the rows' end");
    assert.deepEqual(await layout(), { seen: [], scrolled: 0 });
    assert.deepEqual(await app.run(`const box = document.querySelector("header").getBoundingClientRect();
                                    return [box.top, box.bottom];`), header);
    await grabWindow(window, join(SHOTS, `layout-${width}x${height}-bottom.png`));

    // Over the header the wheel scrolls the rows too.
    const end = (await region()).top;
    await wheel(x, (header[0] + header[1]) / 2, "4", async () => (await region()).top < end,
                "the rows to scroll back");
  });
}

test("Ctrl+S writes the cfg files", async () => {
  await app.run(`document.querySelector("section.page > .row:nth-child(3) .textcell input").focus();`);
  await run("xdotool", ["windowfocus", "--sync", window, "key", "ctrl+s"], { timeout: 15_000 });
  await waitFor(() => app.run(`return document.querySelector(".status.ok")?.textContent
                                 .startsWith("Wrote 5 cfg files") ?? false;`), 15_000, "the write");
  assert.match(readFileSync(join(cfgDir, "quipkit_page1.cfg"), "utf8"), /bind "f3" "say line 3"/);
  assert.equal(await app.run("return document.activeElement.dataset.fid;"), "text:0:2");
});
