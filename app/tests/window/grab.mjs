// What the X server shows of a window, as a PNG. Read from the server with GDK (Debian's
// python3 and its GObject bindings), not drawn again by WebKit: a WebDriver screenshot waits
// for the page's next frame, which a still screen never gives.

import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

const GRAB = `
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
window = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), int(sys.argv[1]))
pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height())
pixbuf.savev(sys.argv[2], "png", [], [])
`;

// Saves the X window `window` (its id, as xdotool gives it) as the PNG file `file`.
export async function grabWindow(window, file) {
  mkdirSync(dirname(file), { recursive: true });
  await run("/usr/bin/python3", ["-c", GRAB, String(window), file], { timeout: 15_000 });
}
