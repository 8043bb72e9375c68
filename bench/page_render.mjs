// How long the page takes to rebuild a screen of 200 slots, in headless Chromium. A program
// that prints figures, not a test; it needs the browser tests' npm packages
// (scripts/test.sh installs them) and saydeck-ipc for the native rules the page is handed
// (build/dev, or SAYDECK_IPC); the bridge answers load_state itself.
//
//   node bench/page_render.mjs [slots] [runs]
//
// A click on the active tab runs one full render (the page rebuilds everything from its
// state); each figure covers that render plus the style and layout it forces, the part the
// user waits for before the next frame.

import { launchBrowser, pageRules, startStaticServer } from "../ui/tests/harness.mjs";

const slots = Number(process.argv[2] ?? 200);
const runs = Number(process.argv[3] ?? 25);

function storedWith(count) {
  const page = (n) => ({
    slots: Array.from({ length: count }, (_, k) => ({
      key: `kp_${n}_${k}`,
      text: k % 3 === 0 ? `say "gg" number ${k}; well played` : `message ${k} on page ${n}`,
    })),
  });
  return {
    profile: { version: 1, pages: [page(1), page(2), page(3), page(4)] },
    settings: { cfg_dir: "/games/cs2/game/csgo/cfg", temperature: 1.6 },
  };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const browser = await launchBrowser();
const server = await startStaticServer();
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.addInitScript(([stored, rules]) => {
    const answers = {
      load_state: { stored, recovered_from: null, detected_cfg_dir: null },
      save_state: null,
    };
    window.saydeck = Object.freeze({
      invoke: (cmd) =>
        cmd in answers ? Promise.resolve(answers[cmd]) : Promise.reject(`no ${cmd} here`),
      rules,
    });
  }, [storedWith(slots), pageRules()]);

  const loadStart = Date.now();
  await page.goto(server.url);
  await page.locator("section.page > .row").nth(slots - 1).waitFor();
  const firstScreen = Date.now() - loadStart;

  // Each run waits for the frames that add the rest of a long page, as the user would.
  const times = await page.evaluate(async ([count, total]) => {
    const tab = () => document.querySelector(".tab.active");
    const rows = () => document.querySelectorAll("section.page > .row").length;
    const out = [];
    for (let k = 0; k < count; k += 1) {
      const start = performance.now();
      tab().click();
      void document.body.offsetHeight; // style and layout of the new tree
      out.push(performance.now() - start);
      while (rows() < total) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
    }
    return out;
  }, [runs, slots]);

  const atOnce = await page.evaluate(() => {
    document.querySelector(".tab.active").click();
    return document.querySelectorAll("section.page > .row").length;
  });
  console.log(`page render, ${slots} slots (${atOnce} drawn at once, the rest over the next ` +
    `frames), ${runs} runs`);
  console.log(`  render + layout: median ${median(times).toFixed(2)} ms, ` +
    `min ${Math.min(...times).toFixed(2)} ms, max ${Math.max(...times).toFixed(2)} ms`);
  console.log(`  first screen after navigation: ${firstScreen} ms`);
} finally {
  await browser.close();
  await server.close();
}
