// A session bus of a window test's own: a dbus-daemon on a socket of its own, so what the app
// finds there (another Saydeck, a session manager) is only what the test put there.

import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "./webdriver.mjs";

// A session bus as a desktop session has one, with nothing on it to start on demand (such as
// the accessibility bus, whose start is slow and not what these tests are about);
// `refusingName`: one on which nobody may own the app's name.
function busConfig(refusingName) {
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
  "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    ${refusingName ? '<deny own="com.tarnel.saydeck"/>' : ""}
  </policy>
</busconfig>
`;
}

// Starts a session bus for `env` (see busConfig), its config kept in env.HOME, and points
// env.DBUS_SESSION_BUS_ADDRESS at it. Returns the daemon's process, for the caller to end.
export async function startSessionBus(env, { refusingName = false } = {}) {
  const config = join(env.HOME, "bus.conf");
  writeFileSync(config, busConfig(refusingName));
  const bus = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address"], {
    env, stdio: ["ignore", "pipe", "ignore"] });
  let printed = "";
  bus.stdout.on("data", (chunk) => (printed += chunk));
  try {
    env.DBUS_SESSION_BUS_ADDRESS = await waitFor(
      () => printed.includes("\n") && printed.split("\n")[0], 10_000, "the session bus");
  } catch (error) {
    bus.kill();
    throw error;
  }
  return bus;
}
