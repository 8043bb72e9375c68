// The Windows window's answer to each of the system's messages that hand it the keyboard or
// end the session, each alone: the keys go into the page when the focus comes to the window
// (WM_SETFOCUS) and when the window is activated with the focus on itself (WM_ACTIVATE); a
// save still waiting out its delay is sent when the system asks whether the session may end
// (WM_QUERYENDSESSION), even if the end is called off, and when the session ends without
// being asked first (WM_ENDSESSION). Each case also holds the shell to WebView2's rules.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { afterEach, describe, test } from "node:test";
import { promisify } from "node:util";
import { readProfile, startApp, xdotool } from "./fixture.mjs";

const run = promisify(execFile);

let app = null;
afterEach(async () => {
  await app?.stop();
  app = null;
});

const textField = (page, row = 0) => page.locator('.row input[data-fid^="text:"]').nth(row);

describe("the keys go into the page", () => {
  // After the message, a key typed goes on where the typing was.
  for (const [message, how] of [["WM_SETFOCUS", "focus"], ["WM_ACTIVATE", "activate"]]) {
    test(`when ${message} alone hands the window the keyboard`, async () => {
      app = await startApp();
      const field = textField(app.page);
      await field.fill("");
      await app.typeInto(field, "a");
      const { stdout } = await run("wine", [process.env.SAYDECK_WINDOW_CHECK, how]);
      assert.match(stdout, /^focus in the page$/m);
      await xdotool("type", "--delay", "30", "b");
      await app.page.waitForFunction((el) => el.value === "ab", await field.elementHandle(),
                                     { timeout: 10000 });
      assert.equal(await app.closeWindow(), 0);
      app.assertNoBreaks();
    });
  }
});

describe("a save still waiting out its delay is sent", () => {
  // The page's clock stands still from before the typing, so its own save never goes: only
  // the window's flush can send it.
  const typeWaiting = async (text) => {
    await app.page.clock.install();
    const field = textField(app.page);
    await field.fill("");
    await app.typeInto(field, text);
  };
  const flushed = () => app.engine.events("page_message")
    .some((event) => JSON.parse(event.json) === "saydeck:flushed");

  test("when the system asks whether the session may end, though the end is called off",
       async () => {
    app = await startApp();
    await typeWaiting("asked");
    const { stdout } = await run("wine", [process.env.SAYDECK_END_SESSION_CHECK, "cancelled"]);
    assert.match(stdout, /may end: yes/);
    assert.match(stdout, /session goes on/);
    await app.engine.waitFor(flushed, "the page's answer to the flush", 20000);
    assert.equal((await readProfile()).profile.pages[0].slots[0].text, "asked");
    // The session goes on, and so does the window.
    assert.equal(app.exitCode, null);
    assert.equal(await app.closeWindow(), 0);
    app.assertNoBreaks();
  });

  test("when the session ends without asking first", async () => {
    app = await startApp();
    await typeWaiting("forced");
    const { stdout } = await run("wine", [process.env.SAYDECK_END_SESSION_CHECK, "forced"]);
    assert.doesNotMatch(stdout, /may end/);
    assert.match(stdout, /session ended/);
    await app.exited;
    const saved = await readProfile().catch(() => null);
    assert.equal(saved?.profile.pages[0].slots[0].text, "forced",
                 "the waiting save is not on the disk");
    app.assertNoBreaks();
  });
});
