// What a window test starts (programs, homes, sessions), ended and removed after each test,
// last first. Importing it registers the one afterEach that does so.

import { afterEach } from "node:test";

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

// Runs `cleanup` once the test has ended.
export function afterTest(cleanup) {
  cleanups.push(cleanup);
}

export function ended(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

// Kills `child` after the test, unless it has ended by then; returns it.
export function endAfterTest(child) {
  afterTest(() => {
    if (!ended(child)) child.kill("SIGKILL");
  });
  return child;
}
