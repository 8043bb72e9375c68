// The page's own process ends under the real window (killed, as a crash or the system's memory
// limit ends it): the window stays, the page comes back with the player's pages, the status
// line says what happened, and the app still saves and closes as before. Screenshot:
// page-reloaded.png under the build folder.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { attachToApp, processesUnder, waitFor } from "./webdriver.mjs";

const APP = process.env.SAYDECK_APP;
const SHOTS = process.env.SAYDECK_SHOTS ?? tmpdir();
const NOTICE = "The page stopped unexpectedly and was reloaded. Check your last change.";
const FIRST_TEXT = ".row:nth-child(1) .textcell input";

let home;
let dataDir;
let app;
let page; // the session on the app's window: WebKit ends it with the page's process

// The player's four pages, one line each, as saved before this start.
const PAGES = ["gg", "nice one", "rush b", "thanks"];

before(async () => {
  home = mkdtempSync(join(tmpdir(), "saydeck-webprocess-"));
  dataDir = join(home, "data", "com.tarnel.saydeck");
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, "profile.json"), JSON.stringify({
    profile: {
      version: 1,
      pages: PAGES.map((text, n) => ({ slots: [{ key: `kp_${n}`, text }] })),
    },
    settings: { cfg_dir: null, temperature: 1.6 },
  }));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  app = await attachToApp({ binary: APP, env });
  page = await app.attach();
});

after(async () => {
  await app?.end().catch(() => {});
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const saved = () => JSON.parse(readFileSync(join(dataDir, "profile.json"), "utf8"));

// The app's running web process: WebKitWebProcess, the app's own child.
function webProcess(appPid) {
  const found = processesUnder(appPid).filter(({ name, state }) =>
    name === "WebKitWebProces" && state !== "Z");
  assert.equal(found.length, 1, JSON.stringify(found));
  return found[0].pid;
}

// What the page shows: the status line and the first text of each of the four pages; null
// while the page is not there. A session made while the old page was still going ends with
// it, and a new one is made.
const shown = () => page.run(`
  if (window.beforeEnd || document.querySelectorAll(".tabs .tab").length !== 4) return null;
  const texts = [];
  for (const tab of document.querySelectorAll(".tabs .tab")) {
    tab.click();
    texts.push(document.querySelector(${JSON.stringify(FIRST_TEXT)}).value);
  }
  document.querySelector(".tabs .tab").click();
  return { status: document.querySelector(".status").textContent, texts };`).catch(async (error) => {
  if (error.webdriver?.error === "invalid session id") page = await app.attach();
  return null;
});

// WebKit takes a session's screenshot at the view's next paint, and a page at rest makes
// none: its status line is drawn again, unchanged, until the screenshot has come.
async function screenshot(name) {
  let taken = null;
  const shot = page.call("GET", "/screenshot").then((png) => (taken = png));
  while (taken === null) {
    await page.run(`const status = document.querySelector(".status");
                    status.textContent = status.textContent;
                    return null;`);
    await Promise.race([shot, sleep(100)]);
  }
  const png = Buffer.from(taken, "base64");
  mkdirSync(SHOTS, { recursive: true });
  writeFileSync(join(SHOTS, name), png);
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1100, 760]);
}

test("a page whose process ended comes back with the player's pages and says so", async () => {
  const { window, pid } = await page.window();
  assert.deepEqual((await waitFor(shown, 15_000, "the first screen")).texts, PAGES);

  // Twice: the window recovers from every end, not just the first.
  for (const round of [1, 2]) {
    // An edit, saved: the page's waiting save has reached profile.json.
    const text = `edited before end ${round}`;
    const field = (await page.call("POST", "/element", { using: "css selector", value: FIRST_TEXT }))[
      "element-6066-11e4-a52e-4f735466cecf"];
    await page.call("POST", `/element/${field}/clear`, {});
    await page.call("POST", `/element/${field}/value`, { text });
    await waitFor(() => saved().profile.pages[0].slots[0].text === text, 5000, "the save");

    const ended = webProcess(pid);
    await page.run("window.beforeEnd = true; return null;");
    process.kill(ended, "SIGKILL");

    page = await app.attach();
    const back = await waitFor(async () => {
      const page = await shown();
      return page?.status === NOTICE ? page : null;
    }, 20_000, `the page back after end ${round}`);
    assert.deepEqual(back.texts, [text, ...PAGES.slice(1)], `round ${round}`);
    assert.notEqual(webProcess(pid), ended, "a new web process serves the page");
    // The same window, and the same app, with a bridge that answers.
    assert.equal((await page.window()).window, window);
    assert.equal((await page.run(`return await window.saydeck.invoke("load_state");`))
      .stored.profile.pages[0].slots[0].text, text);
  }

  await screenshot("page-reloaded.png");

  // The page back saves as before, and the window closes with its waiting save sent.
  await page.run(`const field = document.querySelector(${JSON.stringify(FIRST_TEXT)});
                  field.value = "typed after the page came back";
                  field.dispatchEvent(new Event("input", { bubbles: true }));
                  return null;`);
  await page.call("DELETE", "/window");
  await app.end();
  assert.equal(app.child.exitCode, 0, app.child.log);
  assert.equal(saved().profile.pages[0].slots[0].text, "typed after the page came back");
});
