// `saydeck.exe --self-test` against the stand-in: the real page in the web view, its first
// screen read back through the bridge and printed, and the window gone with status 0.

import assert from "node:assert/strict";
import { test } from "node:test";
import { startApp } from "./fixture.mjs";

test("saydeck.exe --self-test prints the first screen's title and rows", async () => {
  const app = await startApp({ args: ["--self-test"], firstScreen: false });
  try {
    assert.equal(await app.exited, 0, app.stderr);
    const report = JSON.parse(app.stdout.trim());
    assert.equal(report.title, "Saydeck");
    assert.ok(report.rows > 0, app.stdout);
    app.assertNoBreaks();
  } finally {
    await app.stop();
  }
});
