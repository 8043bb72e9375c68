// Typing while a save waits on a slow disk: how long a key takes to reach the screen, and the
// longest the screen goes without a new frame, while the page's save is on its way to a disk
// that takes a long time to flush. A program that prints figures, not a test.
//
//   cmake --preset bench -DSAYDECK_AUTOMATION=ON && cmake --build --preset bench
//   node bench/typing_during_save.mjs [--app [NAME=]PATH]... [--runs 3] [--fsync-ms 1000]
//
// It needs an app built with automation support (WebKitWebDriver drives it, as the window
// tests do), Xvfb, WebKitWebDriver and xdotool. Give --app more than once to compare builds
// side by side, for example the same preset built from another commit:
//
//   node bench/typing_during_save.mjs --app before=/tmp/saydeck-main --app after=build/bench/app/saydeck
//
// Each run starts the app on its own Xvfb screen with a fresh data folder made slow by
// bench/slow_fsync.c (LD_PRELOAD): every flush there waits --fsync-ms, and a save flushes its
// file and the folder, so it takes about twice that. The page gets a small box that changes
// colour on every animation frame. Then xdotool types into a slot's text field, one key every
// 80 ms, as a fast typist would: 10 keys, a pause until the page's save of them reaches the
// disk, and 40 keys more while that save is on the disk. A worker watches Xvfb's screen file every millisecond:
// a key's figure is the time from sending it to the next change of the text field's rows on
// the screen (including a few ms to start xdotool), a frame gap the time between two changes
// of the box. Last, one more key and at once a close: the page sends its waiting save as the
// window goes, and the run checks that the edit reached the disk before the process ended.

import { execFile, spawn } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readSync,
  realpathSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { Worker } from "node:worker_threads";
import { startApp, waitFor } from "../app/tests/window/webdriver.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SHIM = join(ROOT, "build/bench/bench/slow_fsync.so");
const KEY_EVERY_MS = 80;
const LETTERS = "asdfjkl";
const run = promisify(execFile);

function parseArgs(argv) {
  const options = { apps: [], runs: 3, fsyncMs: 1000 };
  for (let k = 0; k < argv.length; k++) {
    const value = argv[k + 1];
    if (argv[k] === "--app" && value) {
      const at = value.indexOf("=");
      options.apps.push(at > 0 ? { name: value.slice(0, at), path: value.slice(at + 1) }
                                : { name: "app", path: value });
      k++;
    } else if (argv[k] === "--runs" && value) {
      options.runs = Number(value);
      k++;
    } else if (argv[k] === "--fsync-ms" && value) {
      options.fsyncMs = Number(value);
      k++;
    } else {
      console.error(`unknown argument ${argv[k]}`);
      process.exit(2);
    }
  }
  if (options.apps.length === 0) {
    options.apps.push({ name: "app", path: join(ROOT, "build/bench/app/saydeck") });
  }
  return options;
}

const now = () => performance.timeOrigin + performance.now();

// The screen watcher: a worker that reads regions of Xvfb's screen file every millisecond and
// notes when each one changes, so the figures do not depend on this thread's event loop.
const WATCHER = `
const { parentPort, workerData } = require("node:worker_threads");
const { openSync, readSync } = require("node:fs");
const { file, regions, stop } = workerData;
const fd = openSync(file, "r");
const stopped = new Int32Array(stop);
const last = regions.map((r) => Buffer.alloc(r.length));
const next = regions.map((r) => Buffer.alloc(r.length));
const changes = regions.map(() => []);
regions.forEach((r, i) => readSync(fd, last[i], 0, r.length, r.offset));
while (Atomics.load(stopped, 0) === 0) {
  regions.forEach((r, i) => {
    readSync(fd, next[i], 0, r.length, r.offset);
    if (!next[i].equals(last[i])) {
      changes[i].push(performance.timeOrigin + performance.now());
      next[i].copy(last[i]);
    }
  });
  Atomics.wait(stopped, 0, 0, 1);
}
parentPort.postMessage(changes);
`;

function watchScreen(file, regions) {
  const stop = new SharedArrayBuffer(4);
  const worker = new Worker(WATCHER, { eval: true, workerData: { file, regions, stop } });
  const result = new Promise((done, fail) => {
    worker.once("message", done);
    worker.once("error", fail);
  });
  return {
    async finish() {
      Atomics.store(new Int32Array(stop), 0, 1);
      return result;
    },
  };
}

// Where the screen's pixels are in Xvfb's XWD file, and how long one line is.
function screenLayout(file) {
  const fd = openSync(file, "r");
  const header = Buffer.alloc(100);
  readSync(fd, header, 0, 100, 0);
  closeSync(fd);
  return {
    pixels: header.readUInt32BE(0) + header.readUInt32BE(76) * 12,
    line: header.readUInt32BE(48),
  };
}

async function startXvfb(work) {
  let number = 90;
  while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) {
    number++;
  }
  const display = `:${number}`;
  const xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x1024x24", "-fbdir", work,
                              "-nolisten", "tcp"], { stdio: "ignore" });
  const file = join(work, "Xvfb_screen0");
  await waitFor(() => existsSync(file) && existsSync(`/tmp/.X11-unix/X${number}`), 10_000, "Xvfb");
  return { display, file, xvfb };
}

// The saves' times on the slow disk, from the shim's log: [start, end] of each save, its file
// and folder flushes taken together.
function diskSpans(log) {
  if (!existsSync(log)) return [];
  const spans = [];
  let open = null;
  for (const line of readFileSync(log, "utf8").split("\n")) {
    const [what, at] = line.split(" ");
    const t = Number(at);
    if (what === "start") {
      const previous = spans.at(-1);
      if (previous && t - previous[1] < 50) {
        open = spans.pop()[0]; // the folder's flush right after its file's: one save
      } else {
        open = t;
      }
    } else if (what === "end" && open !== null) {
      spans.push([open, t]);
      open = null;
    }
  }
  return spans;
}

function median(values) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Whether process `pid` still runs (its parent may not have collected it yet).
function alive(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return false;
  }
}

async function visibleWindow(env) {
  const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Saydeck$"], { env })
    .catch(() => ({ stdout: "" }));
  return found.stdout.trim().split("\n").filter(Boolean)[0] ?? null;
}

async function oneRun(app, options, screen, env, work) {
  const home = mkdtempSync(join(work, "home-"));
  const dataDir = join(realpathSync(home), "data", "com.tarnel.saydeck");
  const log = join(work, `fsync-${Date.now()}.log`);
  const runEnv = {
    ...env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    LD_PRELOAD: SHIM,
    SLOW_FSYNC_DIR: dataDir,
    SLOW_FSYNC_MS: String(options.fsyncMs),
    SLOW_FSYNC_LOG: log,
  };
  const session = await startApp({ binary: app.path, env: runEnv });
  try {
    await session.call("POST", "/url", { url: "saydeck://app/index.html" });
    await waitFor(() => session.run(`return document.querySelectorAll(".row").length > 0;`),
                  15_000, "the first screen");
    // An empty field to type into, and a box that changes colour on every frame. The caret
    // is hidden: its blinking would count as a change of the field.
    const rect = await session.run(`
      const style = document.createElement("style");
      style.textContent = "input { caret-color: transparent !important; }";
      document.head.append(style);
      const box = document.createElement("div");
      box.style.cssText = "position:fixed;left:0;top:0;width:16px;height:16px;z-index:2147483647";
      document.body.append(box);
      let flip = false;
      const tick = () => {
        flip = !flip;
        box.style.background = flip ? "#000" : "#fff";
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const field = document.querySelector(".row:nth-child(1) .textcell input");
      field.value = "";
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.focus();
      const r = field.closest(".row").getBoundingClientRect();
      return [Math.round(r.top), Math.round(r.bottom)];`);
    // Clearing the field saves once: let that save end first.
    await waitFor(() => diskSpans(log).length > 0, 10_000, "the first save");
    await sleep(300);

    const window = await waitFor(() => visibleWindow(runEnv), 10_000, "the window");
    const geometry = (await run("xdotool", ["getwindowgeometry", "--shell", window], { env: runEnv }))
      .stdout;
    const at = (name) => Number(geometry.match(new RegExp(`^${name}=(\\d+)`, "m"))[1]);
    const [x, y] = [at("X"), at("Y")];
    const pid = Number((await run("xdotool", ["getwindowpid", window], { env: runEnv })).stdout);
    await run("xdotool", ["windowfocus", "--sync", window], { env: runEnv });

    const layout = screenLayout(screen.file);
    const watcher = watchScreen(screen.file, [
      // the field's rows, whole screen lines
      { offset: layout.pixels + (y + rect[0]) * layout.line, length: (rect[1] - rect[0]) * layout.line },
      // the middle of the frame box
      { offset: layout.pixels + (y + 8) * layout.line + (x + 8) * 4, length: 4 },
    ]);
    const sent = [];
    const typeKeys = async (count) => {
      for (let k = 0; k < count; k++) {
        const at = now();
        // Letters in turn: two xdotool processes that overlap still type two keys.
        execFile("xdotool", ["key", LETTERS[sent.length % LETTERS.length]], { env: runEnv });
        sent.push(at);
        await sleep(Math.max(0, at + KEY_EVERY_MS - now()));
      }
    };
    await typeKeys(10);
    // The page sends its save 500 ms after the last change: type on once it is on the disk.
    const saves = diskSpans(log).length;
    await waitFor(() => readFileSync(log, "utf8").split("start ").length - 1 > 2 * saves,
                  5000, "the save of the first keys").catch(async (e) => {
      const field = await session.run(`return document.activeElement?.value ?? null;`);
      throw new Error(`${e.message} (the field holds ${JSON.stringify(field)})`);
    });
    await typeKeys(40);
    await sleep(4 * options.fsyncMs + 500); // every key shown, the save of the last ones done
    const [fieldChanges, frames] = await watcher.finish();

    // The close: one more key, and at once the window is asked to close, as its close button
    // does. The page's save of the key still waits out its delay, so the closing window sends
    // it.
    const typed = await session.run(
      `return document.querySelector(".row:nth-child(1) .textcell input").value;`);
    await run("xdotool", ["key", "b"], { env: runEnv });
    await sleep(100);
    const closing = now();
    session.call("DELETE", "/window").catch(() => {});
    let windowGone = null;
    let processGone = null;
    while (now() - closing < 20_000 && processGone === null) {
      if (windowGone === null && (await visibleWindow(runEnv)) === null) windowGone = now() - closing;
      if (!alive(pid)) processGone = now() - closing;
      await sleep(5);
    }
    let onDisk = false;
    try {
      const saved = JSON.parse(readFileSync(join(dataDir, "profile.json"), "utf8"));
      onDisk = saved.profile.pages[0].slots[0].text === typed + "b";
    } catch {
      // no file, or not the edit
    }

    const spans = diskSpans(log);
    const during = (t) => spans.some(([start, end]) => t >= start && t <= end);
    const latencies = { save: [], idle: [] };
    for (const t of sent) {
      const shown = fieldChanges.find((c) => c > t);
      if (shown !== undefined) (during(t) ? latencies.save : latencies.idle).push(shown - t);
    }
    let longestGap = 0;
    for (let k = 1; k < frames.length; k++) {
      if (spans.some(([start, end]) => frames[k] >= start && frames[k - 1] <= end)) {
        longestGap = Math.max(longestGap, frames[k] - frames[k - 1]);
      }
    }
    return {
      latencies,
      keysShown: latencies.save.length + latencies.idle.length,
      keysSent: sent.length,
      longestGap,
      saveMs: median(spans.map(([start, end]) => end - start)),
      windowGone,
      processGone,
      onDisk,
    };
  } finally {
    await session.end().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  for (const path of [SHIM, ...options.apps.map((a) => a.path)]) {
    if (!existsSync(path)) {
      console.error(`missing ${path}: cmake --preset bench -DSAYDECK_AUTOMATION=ON && ` +
                    "cmake --build --preset bench");
      process.exit(1);
    }
  }
  const work = mkdtempSync(join(tmpdir(), "saydeck-typing-"));
  const screen = await startXvfb(work);
  const env = { ...process.env, DISPLAY: screen.display };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const results = Object.fromEntries(options.apps.map((a) => [a.name, []]));
  try {
    for (let r = 0; r < options.runs; r++) {
      for (const app of options.apps) { // side by side, alternating
        results[app.name].push(await oneRun(app, options, screen, env, work));
      }
    }
  } finally {
    screen.xvfb.kill();
    rmSync(work, { recursive: true, force: true });
  }

  const ms = (v) => (v === null || Number.isNaN(v) ? "   -" : `${Math.round(v)}`.padStart(5)) + " ms";
  console.log(`slow disk: each flush in the data folder waits ${options.fsyncMs} ms; ` +
              `${options.runs} runs each; a key every ${KEY_EVERY_MS} ms`);
  for (const app of options.apps) {
    const runs = results[app.name];
    const save = runs.flatMap((r) => r.latencies.save);
    const idle = runs.flatMap((r) => r.latencies.idle);
    const gaps = runs.map((r) => r.longestGap);
    console.log(`\n${app.name} (${app.path})`);
    console.log(`  a save on the slow disk took          median ${ms(median(runs.map((r) => r.saveMs)))}`);
    console.log(`  key to screen while a save runs       median ${ms(median(save))}   ` +
                `max ${ms(Math.max(...save))}   (${save.length} keys)`);
    console.log(`  key to screen otherwise               median ${ms(median(idle))}   ` +
                `max ${ms(Math.max(...idle))}   (${idle.length} keys)`);
    console.log(`  longest frame gap while a save runs   median ${ms(median(gaps))}   ` +
                `max ${ms(Math.max(...gaps))}`);
    console.log(`  keys shown on screen                  ${runs.reduce((n, r) => n + r.keysShown, 0)} ` +
                `of ${runs.reduce((n, r) => n + r.keysSent, 0)}`);
    console.log(`  close with a save waiting: window gone after median ` +
                `${ms(median(runs.map((r) => r.windowGone ?? NaN)))}, process ended after median ` +
                `${ms(median(runs.map((r) => r.processGone ?? NaN)))}`);
    console.log(`  the last edit on disk when the process ended: ` +
                `${runs.filter((r) => r.onDisk).length} of ${runs.length} runs`);
  }
}

await main();
