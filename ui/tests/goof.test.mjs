// The joke panel against a local joke-line server, through the real goof command.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  flush,
  rows,
  startGoofServer,
  storedWith,
  textField,
  until,
  useApp,
} from "./harness.mjs";

const app = useApp();

// Opens the app with a joke server answering `answer`; runs `body(t, goof)`, then cleans up.
async function withGoof(answer, options, body) {
  const goof = await startGoofServer(answer);
  const t = await app.open({ goofUrl: goof.url, ...options });
  try {
    await body(t, goof);
  } finally {
    await t.close();
    await goof.close();
  }
}

async function panelState(page) {
  const panel = page.locator(".goof");
  const [generate, use] = [panel.locator(".controls button.primary"), panel.getByText("Use this")];
  return {
    generate: await generate.textContent(),
    generateDisabled: await generate.isDisabled(),
    useDisabled: await use.isDisabled(),
    result: await panel.locator(".result").textContent(),
    resultClass: await panel.locator(".result").getAttribute("class"),
  };
}

describe("generate", () => {
  test("a blank prompt asks for one and sends nothing", async () => {
    await withGoof(undefined, { steam: true }, async (t, goof) => {
      const { page } = t;
      await rows(page).first().getByText("Goof it").click();
      const panel = page.locator(".goof");
      assert.equal(
        await panel.locator("textarea").getAttribute("placeholder"),
        "What's the goof about? e.g. my mate Dave who always dies first",
      );
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true, result: "",
        resultClass: "result",
      });
      await panel.locator("textarea").fill(" \t\n ");
      await page.getByText("Generate").click();
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true,
        result: "Type a prompt first.", resultClass: "result bad",
      });
      assert.equal(t.ipc.of("goof").length, 0);
      assert.equal(goof.requests.length, 0);
      assert.equal(await page.locator(".status").textContent(), "");
    });
  });

  test("a line comes back: Thinking…, Again, and Use this puts it in the slot", async () => {
    const line = 'he "always" dies first; rip\u0007';
    const stored = storedWith([
      [["kp_1", " gg "], ["kp_2", ""], ["kp_3", "hello"]],
      [["kp_1", "gg"]],
      [],
      [["kp_9", "  last  "], ["kp_8", " \u00a0 "]],
    ], { temperature: 0.7 });
    const answer = () => ({ body: { line }, delayMs: 1000 });
    await withGoof(answer, { profile: stored }, async (t, goof) => {
      const { page } = t;
      await rows(page).nth(2).getByText("Goof it").click();
      await page.locator(".goof textarea").fill("  dave  ");
      await page.getByText("Generate").click();
      assert.deepEqual(await panelState(page), {
        generate: "Thinking…", generateDisabled: true, useDisabled: true, result: "",
        resultClass: "result",
      });

      await page.getByText("Again").waitFor();
      assert.deepEqual(await panelState(page), {
        generate: "Again", generateDisabled: false, useDisabled: false, result: line,
        resultClass: "result",
      });
      assert.deepEqual(goof.requests, [{
        existing: ["gg", "hello", "gg", "last"],
        prompt: "  dave  ",
        temperature: 0.699999988079071,
      }]);
      // The small burst sits on the result box.
      const onCentre = await page.evaluate(() => {
        const box = document.querySelector(".goof .result").getBoundingClientRect();
        const node = document.querySelector(".boom");
        return [
          Math.abs(parseFloat(node.style.left) - (box.left + box.width / 2)) < 0.5,
          Math.abs(parseFloat(node.style.top) - (box.top + box.height / 2)) < 0.5,
          node.querySelectorAll("span").length,
        ];
      });
      assert.deepEqual(onCentre, [true, true, 32]);

      await page.getByText("Use this").click();
      assert.equal(await page.locator(".goof").count(), 0);
      assert.equal(await textField(page, 2).inputValue(), line);
      assert.equal(await rows(page).nth(2).locator(".count").textContent(), "28/120");
      assert.equal(
        await rows(page).nth(2).locator(".preview").textContent(),
        "Writes as: he 'always' dies first, rip",
      );
      // A second small burst, on the slot's message cell.
      assert.deepEqual(
        await page.evaluate(() => {
          const cell = document.querySelectorAll(".page > .row")[2].querySelector(".textcell");
          const box = cell.getBoundingClientRect();
          const booms = document.querySelectorAll(".boom");
          const node = booms[booms.length - 1];
          return [
            booms.length,
            Math.abs(parseFloat(node.style.left) - (box.left + box.width / 2)) < 0.5,
            Math.abs(parseFloat(node.style.top) - (box.top + box.height / 2)) < 0.5,
          ];
        }),
        [2, true, true],
      );
      await flush(page);
      assert.equal((await t.savedProfile()).profile.pages[0].slots[2].text, line);
    });
  });

  test("a failure shows the service's text in the panel, never in the status line", async () => {
    const answer = () => ({ status: 503, body: { error: "too many jokes, try later" } });
    await withGoof(answer, { steam: true }, async (t) => {
      const { page } = t;
      await rows(page).first().getByText("Goof it").click();
      await page.locator(".goof textarea").fill("dave");
      await page.getByText("Generate").click();
      await page.locator(".goof .result.bad").waitFor();
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true,
        result: "too many jokes, try later", resultClass: "result bad",
      });
      assert.equal(await page.locator(".status").textContent(), "");
      assert.equal(await page.locator(".boom").count(), 0);
    });
  });

  test("an answer after the panel closed plays no burst and is gone on reopening", async () => {
    const answer = () => ({ body: { line: "late" }, delayMs: 1500 });
    await withGoof(answer, { steam: true }, async (t) => {
      const { page } = t;
      await rows(page).first().getByText("Goof it").click();
      await page.locator(".goof textarea").fill("dave");
      await page.getByText("Generate").click();
      await rows(page).nth(4).getByText("Goof it").click(); // busy belongs to the page
      assert.equal((await panelState(page)).generate, "Thinking…");
      await page.locator(".tab").nth(1).click();
      await until(() => t.ipc.of("goof")[0]?.reply);
      await page.waitForTimeout(100);
      assert.equal(await page.locator(".boom").count(), 0);
      await rows(page).first().getByText("Goof it").click();
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true, result: "",
        resultClass: "result",
      });
    });
  });
});

describe("temperature", () => {
  test("the slider shows and saves the value; the left end stores 0", async () => {
    await withGoof(undefined, { steam: true }, async (t, goof) => {
      const { page } = t;
      await rows(page).first().getByText("Goof it").click();
      const slider = page.locator(".goof input[type=range]");
      assert.deepEqual(
        await slider.evaluate((input) => [input.min, input.max, input.step, input.value]),
        ["0", "2", "0.1", "1.6"],
      );
      const label = page.locator(".goof label");
      assert.equal(await label.textContent(), "Temperature1.6");
      await slider.focus();
      await page.keyboard.press("Home");
      assert.equal(await label.locator("span").textContent(), "0.0");
      await flush(page);
      assert.equal((await t.savedProfile()).settings.temperature, 0);
      await page.locator(".goof textarea").fill("dave");
      await page.getByText("Generate").click();
      await page.getByText("Again").waitFor();
      assert.equal(goof.requests[0].temperature, 0);
    });
  });

  test("a temperature that arrives as null shows, sends and saves 1.6", async () => {
    // 1e39 is too large for 32 bits, so load_state hands the page null.
    const stored = storedWith([[["kp_5", "hi"]], [], [], []], { temperature: 1e39 });
    await withGoof(undefined, { profile: stored }, async (t, goof) => {
      const { page } = t;
      assert.equal(t.ipc.calls[0].reply.ok.stored.settings.temperature, null);
      await rows(page).first().getByText("Goof it").click();
      assert.equal(await page.locator(".goof input[type=range]").inputValue(), "1.6");
      assert.equal(await page.locator(".goof label span").textContent(), "1.6");
      await page.locator(".goof textarea").fill("dave");
      await page.getByText("Generate").click();
      await page.getByText("Again").waitFor();
      assert.equal(goof.requests[0].temperature, 1.600000023841858);
      await textField(page, 0).fill("bye");
      await flush(page);
      assert.equal(t.ipc.of("save_state")[0].args.stored.settings.temperature, 1.6);
    });
  });
});

describe("outside text stays text", () => {
  test("markup in a joke line, an error, a path, a key or a message runs nothing", async () => {
    const evil = (n) => `<img src=x onerror="window.__pwned=${n}"><b>bold</b>`;
    const stored = storedWith([[[evil(1), evil(2)]], [], [], []]);
    let calls = 0;
    const answer = () =>
      ++calls === 1 ? { body: { line: evil(3) } } : { status: 500, body: { error: evil(4) } };
    await withGoof(answer, { profile: stored, picks: [evil(5)] }, async (t) => {
      const { page } = t;
      await page.getByText("Pick folder").click();
      await page.locator(".status.ok").waitFor();
      await rows(page).first().getByText("Goof it").click();
      await page.locator(".goof textarea").fill(evil(6));
      await page.getByText("Generate").click();
      await page.getByText("Again").waitFor();
      assert.equal(await page.locator(".goof .result").textContent(), evil(3));
      await page.getByText("Again").click();
      await page.locator(".goof .result.bad").waitFor();
      assert.equal(await page.locator(".goof .result").textContent(), evil(4));

      assert.equal(await page.locator("header .folder").textContent(),
        `CS2 cfg folder: ${evil(5)}`);
      assert.equal(await rows(page).first().locator("input").first().inputValue(), evil(1));
      assert.equal(await textField(page, 0).inputValue(), evil(2));
      await page.waitForTimeout(200);
      assert.equal(await page.locator("img, b").count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  });
});
