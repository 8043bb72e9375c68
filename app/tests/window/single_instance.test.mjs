// Saydeck once per user session, under Xvfb (with no window manager): the real app started
// as a desktop starts it, with a session bus of its own, with one that refuses it the app's
// name, and with none.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { startSessionBus } from "./session_bus.mjs";
import { waitFor } from "./webdriver.mjs";

const APP = process.env.SAYDECK_APP;
const run = promisify(execFile);

// The ids of the windows titled Saydeck that are on screen.
async function shownWindows() {
  const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Saydeck$"]).catch(
    () => ({ stdout: "" }));
  return found.stdout.split("\n").filter(Boolean);
}

// The window that has the keyboard focus, or null while none has (the X server's own
// PointerRoot, which xdotool cannot name).
async function focusedWindow() {
  const found = await run("xdotool", ["getwindowfocus", "-f"]).catch(() => ({ stdout: "" }));
  return found.stdout.trim() || null;
}

// Everything one test starts, ended and removed after it.
let started = [];
let homes = [];
afterEach(async () => {
  for (const child of started) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
  started = [];
  await waitFor(async () => (await shownWindows()).length === 0, 10_000, "the windows to go");
});
after(() => {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

// A throwaway home, its data folder inside, and no session bus unless one is started.
function freshEnv() {
  const home = mkdtempSync(join(tmpdir(), "saydeck-instance-"));
  homes.push(home);
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"),
                XDG_RUNTIME_DIR: home };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

// A session bus of its own for `env`, ended with the test.
async function startBus(env, options) {
  started.push(await startSessionBus(env, options));
}

// Starts the app with no arguments, as the desktop file does.
function startApp(env) {
  const child = spawn(APP, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  started.push(child);
  child.log = "";
  child.stderr.on("data", (chunk) => (child.log += chunk));
  child.ended = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })));
  return child;
}

async function startFirst(env) {
  const first = startApp(env);
  const [window] = await waitFor(async () => {
    if (first.exitCode !== null || first.signalCode !== null) {
      throw new Error(`the first start ended (${first.exitCode ?? first.signalCode}): ${first.log}`);
    }
    const shown = await shownWindows();
    return shown.length > 0 && shown;
  }, 30_000, "the first window").catch((error) => {
    throw new Error(`${error.message}\n${first.log}`);
  });
  await waitFor(async () => (await focusedWindow()) === window, 10_000, "the first window's focus");
  return { first, window };
}

describe("with a session bus", () => {
  test("a second start brings the running window forward and ends with 0", async () => {
    const env = freshEnv();
    await startBus(env);
    const { first, window } = await startFirst(env);
    // Out of sight, as a window minimised or under others is: unmapped and without focus.
    await run("xdotool", ["windowunmap", "--sync", window]);
    assert.deepEqual(await shownWindows(), []);
    assert.notEqual(await focusedWindow(), window);

    const second = startApp(env);
    const limit = sleep(20_000, "still running", { ref: false });
    const ended = await Promise.race([second.ended, limit]);
    assert.deepEqual(ended, { code: 0, signal: null }, second.log);

    await waitFor(async () => (await shownWindows()).length > 0, 10_000, "the window to come back");
    assert.deepEqual(await shownWindows(), [window]);
    await waitFor(async () => (await focusedWindow()) === window, 10_000, "the window's focus");
    assert.equal(first.exitCode, null, "the first instance ended");
  });
});

// Where no start can find another, each still opens.
describe("where the running app cannot be found", () => {
  const cases = [
    { name: "no session bus", bus: null },
    { name: "a session bus that refuses the app's name", bus: { refusingName: true } },
  ];
  for (const c of cases) {
    test(`${c.name}: each start opens a window of its own`, async () => {
      const env = freshEnv();
      if (c.bus) await startBus(env, c.bus);
      const { first } = await startFirst(env);
      const second = startApp(env);
      await waitFor(async () => (await shownWindows()).length === 2, 30_000, "a second window");
      assert.equal(first.exitCode, null, first.log);
      assert.equal(second.exitCode, null, second.log);
    });
  }
});
