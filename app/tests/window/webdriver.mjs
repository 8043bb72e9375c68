// A small WebDriver client for driving the real app through WebKitWebDriver. Every request has
// its own time limit: a session that cannot start would otherwise hang the test run.
//
// Window tests may share one X display (node --test runs their files side by side), so a
// window is always found through the process that shows it, never by its title alone: a title
// search answers with whichever app's window it meets first.

import { execFile, spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

const REQUEST_LIMIT_MS = 30_000;
const WINDOW_LIMIT_MS = 15_000;
const run = promisify(execFile);

// The processes started under `pid`, at any depth, each as { pid, name } (the kernel's short
// name: at most 15 characters, so WebKitWebProcess is "WebKitWebProces").
export function processesUnder(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // "pid (name) state ppid ...", where the name may hold spaces and parentheses.
      const close = stat.lastIndexOf(")");
      const ppid = Number(stat.slice(close + 2).split(" ")[1]);
      parents.set(Number(entry), { ppid, name: stat.slice(stat.indexOf("(") + 1, close) });
    } catch {
      // ended meanwhile
    }
  }
  const under = [];
  const visit = (parent) => {
    for (const [child, { ppid, name }] of parents) {
      if (ppid === parent) {
        under.push({ pid: child, name });
        visit(child);
      }
    }
  };
  visit(pid);
  return under;
}

// The visible windows of process `pid` whose title matches `name` (a regular expression).
export async function windowsOf(pid, name) {
  const found = await run("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(pid),
                                      "--name", name]).catch(() => ({ stdout: "" }));
  return found.stdout.split("\n").filter(Boolean);
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_LIMIT_MS),
  });
  const reply = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
    error.webdriver = reply.value;
    throw error;
  }
  return reply.value;
}

// Starts WebKitWebDriver and a session whose browser is the app (`binary`), started with
// --automation, then `args`, and the given environment.
export async function startApp({ binary, env, args = [] }) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driver.stderr.on("data", (chunk) => (driverLog += chunk));
  const base = `http://127.0.0.1:${port}`;
  for (let tries = 0; ; tries++) {
    try {
      await fetch(base + "/status", { signal: AbortSignal.timeout(1000) });
      break;
    } catch (error) {
      if (tries > 100) {
        driver.kill();
        throw new Error(`WebKitWebDriver did not start: ${error}\n${driverLog}`);
      }
      await sleep(100);
    }
  }
  let session;
  try {
    session = await request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
        },
      },
    });
  } catch (error) {
    driver.kill();
    throw new Error(`${error.message}\n${driverLog}`);
  }
  const id = session.sessionId;
  const call = (method, path, body) => request(base, method, `/session/${id}${path}`, body);
  return {
    call,
    // Runs `script` (the body of an async function) in the page and returns its result.
    run: (script, ...args) =>
      call("POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
                 (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
                   .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`,
        args,
      }).then((r) => {
        if (r && "err" in r) throw new Error(r.err);
        return r?.ok;
      }),
    // Ends the session, which closes the app. The app may already have closed its window
    // (the driver then answers "no such window"): the session is over all the same.
    async end() {
      try {
        await request(base, "DELETE", `/session/${id}`);
      } catch (error) {
        if (error.webdriver?.error !== "no such window") throw error;
      } finally {
        driver.kill();
      }
    },
    driver,
    // The app's visible window titled `name` (a regular expression; by default the main
    // window's title), once it shows, and the app's process that shows it. The app is the
    // driver's child, or further down when the driver starts it through a script.
    window: (name = "^Saydeck$") =>
      waitFor(async () => {
        for (const { pid } of processesUnder(driver.pid)) {
          const [window] = await windowsOf(pid, name);
          if (window) return { window, pid };
        }
        return null;
      }, WINDOW_LIMIT_MS, `the app's window ${name}`),
  };
}

// Waits until `check` returns a truthy value, or fails after `limitMs`.
export async function waitFor(check, limitMs = 10_000, what = "condition") {
  const until = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
