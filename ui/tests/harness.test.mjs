// The harness's own failures: they end promptly with the reason, and leave no saydeck-ipc
// running, since a test file's process waits for its children and would otherwise hang until
// ctest's time limit.

import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import http from "node:http";
import { after, before, test } from "node:test";
import { launchBrowser, useApp, openApp } from "./harness.mjs";

// The running children of this test process with that (kernel) name.
function childrenNamed(name) {
  return readdirSync("/proc").filter((entry) => {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [state, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      return stat.includes(`(${name})`) && Number(ppid) === process.pid && state !== "Z";
    } catch {
      return false;
    }
  });
}

const app = useApp();

let browser;
let blank;
before(async () => {
  browser = await launchBrowser();
  // A page that is not the app: its script fails, and no first screen ever comes.
  const server = http.createServer((_req, res) =>
    res.writeHead(200, { "content-type": "text/html" })
      .end("<!doctype html><title>x</title><script>throw new Error('not the app')</script>"));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  blank = { url: `http://127.0.0.1:${server.address().port}/`, leaving: new Map(), server };
});
after(async () => {
  await browser?.close();
  blank?.server.close();
});

test("a first screen that never comes fails the open with why, and ends its saydeck-ipc", async () => {
  await assert.rejects(openApp(browser, blank, { steam: true }), (error) => {
    assert.match(error.message, /^the app did not open to its first screen: .+\n  page error: not the app$/);
    return true;
  });
  assert.deepEqual(childrenNamed("saydeck-ipc"), []);
  assert.equal(blank.leaving.size, 0);
});

test("a call to a saydeck-ipc that has ended fails with that instead of waiting", async () => {
  const t = await app.open({ steam: true });
  try {
    t.ipc.child.kill("SIGKILL");
    await t.ipc.exited;
    const answer = await t.page.evaluate(() =>
      window.saydeck.invoke("load_state").then(() => "answered", (error) => error));
    assert.equal(answer, "saydeck-ipc has ended");
  } finally {
    await t.close();
  }
});
