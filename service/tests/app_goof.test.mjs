// The app's goof command (saydeck-ipc, the same bridge and client as the window) against the
// real service over TLS, trusted through a throwaway authority that only this test trusts.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startGoofd } from "./goofd.mjs";

const IPC = process.env.SAYDECK_IPC;

let goofd;
let data;

before(async () => {
  goofd = await startGoofd();
  data = mkdtempSync(join(tmpdir(), "saydeck-app-goof-"));
});

after(async () => {
  await goofd?.stop();
  if (data) rmSync(data, { recursive: true, force: true });
});

// Sends goof calls through one saydeck-ipc and returns the replies in order of their ids.
async function goof(calls, env = { SSL_CERT_FILE: goofd.caFile }) {
  const ipc = spawn(IPC, ["--data-dir", data, "--goof-url", goofd.url], {
    env: { ...process.env, ...env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  let out = "";
  ipc.stdout.on("data", (chunk) => (out += chunk));
  const ended = new Promise((resolve) => ipc.on("exit", resolve));
  ipc.stdin.end(calls.map((args, k) => JSON.stringify({ id: k + 1, cmd: "goof", args }) + "\n")
                     .join(""));
  assert.equal(await ended, 0);
  return out.trim().split("\n").map((line) => JSON.parse(line)).sort((a, b) => a.id - b.id);
}

test("a line from the service, and its refusals word for word", async () => {
  const replies = await goof([
    { prompt: "eco round", existing: ["gg wp"], temperature: 0.9 },
    { prompt: "clutch", existing: Array.from({ length: 2000 }, (_, k) => `line ${k}`),
      temperature: null },
    { prompt: "   ", existing: [], temperature: 1 },
    { prompt: "x".repeat(301), existing: [], temperature: 1 },
  ]);
  for (const reply of replies.slice(0, 2)) {
    assert.equal(typeof reply.ok, "string", JSON.stringify(reply));
    assert.ok(reply.ok.trim().length > 0 && !reply.ok.includes("\n"), reply.ok);
    assert.notEqual(reply.ok, "gg wp");
  }
  assert.deepEqual(replies.slice(2).map((r) => r.err), [
    "Type something for the joke to be about.",
    "That prompt is too long: keep it to 300 characters or fewer.",
  ]);
});

test("the authority is trusted by this test alone", async () => {
  // Without it the system's trust decides, which has never heard of this authority.
  const [reply] = await goof([{ prompt: "eco round", existing: [], temperature: 1 }],
                             { SSL_CERT_FILE: "" });
  assert.equal(reply.err,
               `couldn't reach the goof server: error sending request for url (${goofd.url}/api/goof)`);
});
