// The real saydeck.exe under Wine with the stand-in web view: a copy of the executable in a
// temporary folder with the stand-in WebView2Loader.dll beside it, the engine behind it, and
// the player's input through xdotool. Runs in the X server of DISPLAY, in the Wine prefix
// WINEPREFIX names (scripts/test-windows.sh sets both).
//
//   const app = await startApp();       // the first screen is up
//   await app.typeInto(locator, "text");
//   await app.closeWindow();            // alt+F4, as a player closes it; waits for the end
//   assert.deepEqual(app.engine.report.breaks, []);

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { closeSync, openSync, readFileSync } from "node:fs";
import { copyFile, mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir, userInfo } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { startEngine } from "./engine.mjs";

const run = promisify(execFile);

export const APP_ORIGIN = "https://saydeck.localhost";
export const CFG_FILES = [
  "quipkit.cfg", "quipkit_page1.cfg", "quipkit_page2.cfg", "quipkit_page3.cfg",
  "quipkit_page4.cfg",
];

function need(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run these tests through ctest (windows preset)`);
  }
  return value;
}

// The Windows user's folders inside the prefix.
export function windowsUserDir() {
  return path.join(need("WINEPREFIX"), "drive_c/users", userInfo().username);
}

export function dataDir() {
  return path.join(windowsUserDir(), "AppData/Roaming/com.tarnel.saydeck");
}

export async function readProfile() {
  return JSON.parse(await readFile(path.join(dataDir(), "profile.json"), "utf8"));
}

// A Steam install with CS2 in it, found as a player's is: Steam's own registry value.
export async function installSteam() {
  const root = path.join(need("WINEPREFIX"), "drive_c/standin-steam");
  const cfg = path.join(root, "steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg");
  await mkdir(cfg, { recursive: true });
  await run("wine", ["reg", "add", "HKCU\\Software\\Valve\\Steam", "/v", "SteamPath", "/t",
                     "REG_SZ", "/d", "C:\\standin-steam", "/f"]);
  return cfg;
}

export async function removeSteam() {
  await run("wine", ["reg", "delete", "HKCU\\Software\\Valve\\Steam", "/f"]).catch(() => {});
  await rm(path.join(need("WINEPREFIX"), "drive_c/standin-steam"), { recursive: true,
                                                                     force: true });
}

export async function xdotool(...args) {
  // A window that is gone or never activates must not hold the test up.
  const { stdout } = await run("xdotool", args, { timeout: 5000 });
  return stdout.trim();
}

// The base URL of the joke-line tests' server for a scenario ("echo", "sized/40" ...).
export async function goofUrl(scenario) {
  const ports = await readFile(need("SAYDECK_GOOF_SERVER_PORTS"), "utf8");
  const http = /^http (\d+)$/m.exec(ports);
  assert.ok(http, `no http port in ${ports}`);
  return `http://127.0.0.1:${http[1]}/${scenario}`;
}

// Puts a certificate authority (a DER file of the host) into the machine's root store of the
// test prefix, so that WinHTTP trusts what it signed, for the rest of the run.
export async function trustRoot(derFile) {
  await run("wine", [need("SAYDECK_TRUST_ROOT"), `Z:${derFile.replaceAll("/", "\\")}`]);
}

// Starts saydeck.exe with `args` and `env` (fault injection) against a new engine, with a
// fresh data folder unless `keepData`; by default waits for the first screen.
export async function startApp({ args = [], env = {}, firstScreen = true, keepData = false } = {}) {
  if (!keepData) {
    await rm(dataDir(), { recursive: true, force: true });
  }
  const folder = await mkdtemp(path.join(tmpdir(), "saydeck-standin-"));
  await copyFile(need("SAYDECK_EXE"), path.join(folder, "saydeck.exe"));
  await copyFile(need("SAYDECK_STANDIN_DLL"), path.join(folder, "WebView2Loader.dll"));
  const engine = await startEngine();
  // Its output goes to files, not pipes: Wine's own processes that the first window starts
  // (the desktop, a console host) inherit them and outlive the program, and a pipe they hold
  // would keep this test's process from ever ending.
  const out = openSync(path.join(folder, "stdout"), "w");
  const err = openSync(path.join(folder, "stderr"), "w");
  const child = spawn("wine", [path.join(folder, "saydeck.exe"), ...args], {
    env: { ...process.env, WINEDEBUG: "-all", SAYDECK_STANDIN_PORT: String(engine.port),
           NO_PROXY: "127.0.0.1,localhost", no_proxy: "127.0.0.1,localhost", ...env },
    stdio: ["ignore", out, err],
  });
  closeSync(out);
  closeSync(err);
  const app = new App(engine, child, folder);
  if (firstScreen) {
    // A start that never shows the page is ended here: the test holds no App to stop.
    await app.firstScreen().catch(async (error) => {
      await app.stop();
      throw new Error(`${error.message}\nsaydeck.exe stderr:\n${app.stderr}`);
    });
  }
  return app;
}

export class App {
  constructor(engine, child, folder) {
    this.engine = engine;
    this.child = child;
    this.folder = folder;
    this.output = {};
    this.exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
    this.exitCode = null;
    this.exited.then((code) => { this.exitCode = code; });
  }

  // What the program wrote so far (and all of it once it has ended).
  get stdout() {
    return this.#read("stdout");
  }
  get stderr() {
    return this.#read("stderr");
  }
  #read(name) {
    try {
      this.output[name] = readFileSync(path.join(this.folder, name), "utf8");
    } catch {
      // gone with the folder: what was read last
    }
    return this.output[name] ?? "";
  }

  async firstScreen() {
    this.page = await this.engine.pageReady();
    await this.page.waitForFunction(() => document.querySelectorAll(".row").length > 0, null,
                                    { timeout: 60000 });
    return this.page;
  }

  // The page's calls and their replies, from what crossed the bridge: [{id, cmd, args, reply}].
  calls() {
    const replies = new Map();
    for (const post of this.engine.events("post")) {
      const reply = JSON.parse(post.json);
      replies.set(reply.id, reply);
    }
    const calls = [];
    for (const { json } of this.engine.events("page_message")) {
      try {
        const call = JSON.parse(JSON.parse(json));
        calls.push({ id: call.id, cmd: call.cmd, args: call.args, reply: replies.get(call.id) });
      } catch {
        // the shell's own side protocol ("saydeck:flushed"), not a call
      }
    }
    return calls;
  }

  // The program's window titled `name` (a regular expression; by default the main window's
  // title), once it has one. Found through the process, which Wine names on each of its
  // windows (_NET_WM_PID): a search by title alone would answer with any program's window.
  async window(name = "^Saydeck$") {
    for (let k = 0; k < 300; k += 1) {
      const found = await xdotool("search", "--all", "--pid", String(this.child.pid), "--name",
                                  name).catch(() => "");
      if (found) {
        return found.split("\n")[0];
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`saydeck.exe showed no window titled ${name}`);
  }

  // Where a point of the page (CSS pixels) is on the screen.
  screenPoint(x, y) {
    const { scale, zoom, screen_x: left, screen_y: top } = this.engine.report.bounds;
    return [Math.round(left + x * scale * zoom), Math.round(top + y * scale * zoom)];
  }

  // Moves the pointer to a point of the screen and waits until X has it there (xdotool's own
  // --sync waits for a move, forever when the pointer is already there).
  async pointAt(x, y) {
    await xdotool("mousemove", String(x), String(y));
    for (let k = 0; k < 100; k += 1) {
      const at = await xdotool("getmouselocation", "--shell");
      if (at.includes(`X=${x}\n`) && at.includes(`Y=${y}\n`)) {
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw new Error(`the pointer did not reach ${x},${y}`);
  }

  // A real click at the middle of an element, through X and Wine.
  async click(locator) {
    const box = await locator.boundingBox();
    assert.ok(box, "the element is not on the screen");
    const [x, y] = this.screenPoint(box.x + box.width / 2, box.y + box.height / 2);
    await this.pointAt(x, y);
    await xdotool("click", "1");
  }

  // Clicks into a field and types `text` with real key presses.
  async typeInto(locator, text) {
    await this.click(locator);
    await this.page.waitForFunction((el) => document.activeElement === el,
                                    await locator.elementHandle());
    await xdotool("type", "--delay", "30", text);
  }

  // alt+F4 on the window, as a player closes it; waits for the process to end.
  async closeWindow() {
    const window = await this.window();
    for (let k = 0; k < 100 && this.exitCode === null; k += 1) {
      await xdotool("windowactivate", window).catch(() => {});
      await xdotool("key", "--window", window, "alt+F4").catch(() => {});
      await Promise.race([this.exited, new Promise((resolve) => setTimeout(resolve, 300))]);
    }
    if (this.exitCode === null) {
      throw new Error(`saydeck.exe still runs after its window was closed:\n${this.stderr}`);
    }
    return this.exitCode;
  }

  // Ends everything the test started, whatever state it is in. The Windows process is ended
  // by its path: a signal to the process started here does not reliably end it (Wine may
  // take it in one thread only), and one left running would answer the next test's start
  // as the single instance.
  async stop() {
    const program = path.join(this.folder, "saydeck.exe");
    await run("pkill", ["-KILL", "-f", program]).catch(() => {});
    for (let k = 0; k < 100; k += 1) {
      const running = await run("pgrep", ["-f", program]).then(() => true, () => false);
      if (!running) {
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await Promise.race([this.exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
    await this.engine.close();
    this.#read("stdout");
    this.#read("stderr");
    await rm(this.folder, { recursive: true, force: true });
  }

  // No rule of WebView2 broken, nothing called that the stand-in lacks.
  assertNoBreaks() {
    assert.deepEqual(this.engine.report.breaks, [], `saydeck.exe stderr:\n${this.stderr}`);
  }
}
