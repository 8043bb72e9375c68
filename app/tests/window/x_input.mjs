// Pressing as a player does, for the window tests: real clicks and key presses through the X
// server (xdotool), into the GTK shell and WebKitGTK, and what the X server shows of the
// window. WebKitWebDriver only reads the page and finds where its elements are.

import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

// The app's window, found by the app's own process id (the child of WebKitWebDriver's
// `driverPid`): other window tests may run at the same time, each on a display of its own.
export async function appWindow(driverPid) {
  const pid = Number((await run("pgrep", ["-P", String(driverPid), "-x", "saydeck"])).stdout);
  const { stdout } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid",
                                           String(pid)], { timeout: 15_000 });
  return stdout.trim().split("\n")[0];
}

// What the X server shows of a window, as a PNG.
export { grabWindow } from "./grab.mjs";

// A press of a real button (X's numbering) with the pointer moved to the middle of `css`
// first, its place read from the page with `read` (a script body, its value returned): the
// web view fills the window, so the page's points are the window's.
export async function clickOn(window, read, css, button = 1) {
  const middle = await read(`const box = document.querySelector(${JSON.stringify(css)})
                               .getBoundingClientRect();
                             return [box.x + box.width / 2, box.y + box.height / 2];`);
  const [x, y] = middle.map((v) => String(Math.round(v)));
  await run("xdotool", ["mousemove", "--window", window, x, y, "click", String(button)]);
}

// Real key presses (xdotool's names, "ctrl+z"), one after another, into the window that has
// the keyboard: xdotool's --window would send them as synthetic events instead.
export async function pressKeys(window, ...keys) {
  await run("xdotool", ["windowfocus", "--sync", window, "key", ...keys], { timeout: 15_000 });
}

// Real typing, the same way.
export async function typeText(window, text) {
  await run("xdotool", ["windowfocus", "--sync", window, "type", text], { timeout: 15_000 });
}
