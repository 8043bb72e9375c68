// A small WebDriver client for driving the real app through WebKitWebDriver. Every request has
// its own time limit: a session that cannot start would otherwise hang the test run.

import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const REQUEST_LIMIT_MS = 30_000;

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
