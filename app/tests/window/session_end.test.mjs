// The end of the desktop session, under Xvfb: the real app on a session bus of its own, with a
// stand-in session manager (session_manager.py) that ends the session as gnome-session does.
// The app registers with it, keeps the logout waiting while the page's waiting save is
// written, answers, and ends with status 0 once the session ends.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { afterTest, endAfterTest, ended } from "./cleanups.mjs";
import { startSessionBus } from "./session_bus.mjs";
import { noteExitStatus, startApp, waitFor } from "./webdriver.mjs";

const APP = process.env.SAYDECK_APP;
const APP_ID = "com.tarnel.saydeck";
const run = promisify(execFile);

// How long the app keeps the logout waiting for the page's save at most (the window's
// constant), and the flag of a logout inhibitor.
const FLUSH_WAIT_MS = 1000;
const INHIBIT_LOGOUT = 1;
const FIRST_TEXT = ".row:nth-child(1) .textcell input";

// The session manager, started on env's bus; `events` grows with each step it prints.
async function startSessionManager(env, watchedFile) {
  const manager = spawn("/usr/bin/python3",
                        [join(import.meta.dirname, "session_manager.py"), APP_ID, watchedFile],
                        { env, stdio: ["ignore", "pipe", "pipe"] });
  endAfterTest(manager);
  manager.events = [];
  manager.log = "";
  let pending = "";
  manager.stdout.on("data", (chunk) => {
    pending += chunk;
    const lines = pending.split("\n");
    pending = lines.pop();
    for (const line of lines) manager.events.push(JSON.parse(line));
  });
  manager.stderr.on("data", (chunk) => (manager.log += chunk));
  manager.find = (name) => manager.events.find((e) => e.event === name);
  await waitFor(() => {
    if (ended(manager)) throw new Error(`the session manager ended: ${manager.log}`);
    return manager.find("ready");
  }, 10_000, "the session manager");
  return manager;
}

// A throwaway home with its own session bus and session manager, and the app started in it
// by the driver through a wrapper that notes its exit status; the page is shown.
async function startSession() {
  const home = mkdtempSync(join(tmpdir(), "saydeck-session-"));
  afterTest(() => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"),
                XDG_RUNTIME_DIR: home };
  endAfterTest(await startSessionBus(env));
  const profile = join(home, "data", APP_ID, "profile.json");
  const manager = await startSessionManager(env, profile);

  const exit = noteExitStatus(home, APP);
  const app = await startApp({ binary: exit.binary, env });
  afterTest(() => app.end().catch(() => {}));
  await app.call("POST", "/url", { url: "saydeck://app/index.html" });
  await waitFor(() => app.run(`return document.querySelector(${JSON.stringify(FIRST_TEXT)}) !== null;`),
                15_000, "the page");
  const saved = () => (existsSync(profile) ? readFileSync(profile, "utf8") : "");
  return { app, manager, saved, exit };
}

// Types `text` into the first message field as X key presses, and waits until the page has
// every key.
async function typeInto(app, text) {
  const found = await app.call("POST", "/element", { using: "css selector", value: FIRST_TEXT });
  await app.call("POST", `/element/${found["element-6066-11e4-a52e-4f735466cecf"]}/click`, {});
  const { window } = await app.window();
  await run("xdotool", ["windowfocus", "--sync", window, "type", "--delay", "20", text],
            { timeout: 15_000 });
  await app.run(`const field = document.querySelector(${JSON.stringify(FIRST_TEXT)});
                 while (field.value !== ${JSON.stringify(text)}) {
                   await new Promise((r) => setTimeout(r, 5));
                 }
                 return null;`);
}

// Has the session manager end the session, and returns its steps from then on once the app
// has ended, with the app's exit status.
async function endSession({ manager, exit }) {
  const registered = manager.find("RegisterClient");
  assert.equal(registered?.app_id, APP_ID, "the app registered with the session manager");
  manager.kill("SIGUSR1");
  await waitFor(() => exit.ended() !== null, 15_000, "the app to end");
  const start = manager.events.findIndex((e) => e.event === "QueryEndSession");
  assert.notEqual(start, -1, JSON.stringify(manager.events));
  return { steps: manager.events.slice(start), exit: exit.ended() };
}

// The app's part in the end of the session, for both cases: a logout inhibitor taken on
// QueryEndSession and given back, its answer, EndSession, and status 0.
function checkPart({ steps, exit }) {
  const names = steps.map((e) => e.event);
  const inhibit = steps.find((e) => e.event === "Inhibit");
  assert.ok(inhibit, `no inhibitor while the page saves: ${names}`);
  assert.equal(inhibit.app_id, APP_ID);
  assert.ok(inhibit.flags & INHIBIT_LOGOUT, `inhibits ${inhibit.flags}, not the logout`);
  const let_go = steps.find((e) => e.event === "Uninhibit" && e.cookie === inhibit.cookie);
  assert.ok(let_go, `the inhibitor was never given back: ${names}`);
  const answer = steps.find((e) => e.event === "EndSessionResponse");
  assert.equal(answer?.is_ok, true, `no answer that the session may end: ${names}`);
  assert.ok(names.includes("EndSession"), `${names}`);
  assert.equal(exit, "0");
  return { inhibit, let_go };
}

test("an edit still waiting out the page's save delay is written before the session ends",
     async () => {
  const session = await startSession();
  const text = "typed just before the logout";
  await typeInto(session.app, text);
  // The page has every key, and its save still waits out its delay: only the app's part in
  // the end of the session can write it now.
  assert.doesNotMatch(session.saved(), new RegExp(text));
  const ending = await endSession(session);
  assert.match(session.saved(), new RegExp(text), "the edit was lost");
  assert.equal(JSON.parse(session.saved()).profile.pages[0].slots[0].text, text);
  const { let_go } = checkPart(ending);
  // The logout was let go only once the save was on disk.
  assert.match(let_go.watched ?? "", new RegExp(text), "the logout went before the save");
});

test("with nothing waiting to be saved the session is not held up", async () => {
  const session = await startSession();
  const ending = await endSession(session);
  const { inhibit, let_go } = checkPart(ending);
  // Let go as soon as the page has answered that it has nothing to send, not by the limit
  // on the wait.
  assert.ok(let_go.ms - inhibit.ms < FLUSH_WAIT_MS,
            `held the logout ${Math.round(let_go.ms - inhibit.ms)} ms`);
});
