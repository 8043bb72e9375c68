// The joke panel against a local joke-line server, through the real goof command: what it
// sends, what it shows, and the lines it keeps for each slot.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import {
  flush,
  rows,
  settle,
  startGoofServer,
  storedWith,
  textField,
  until,
  useApp,
} from "./harness.mjs";

const app = useApp();

const TEMPERATURE_HELP = "0: the most typical line, the same each time; 2: the wildest";
const AGAIN_NOTE = "At 0 Again gives the same line.";
const NO_LINE = "No joke line right now: check your connection and try again.";
const FIVE = [["a", "one"], ["b", "two"], ["c", "three"], ["d", "four"], ["e", "five"]];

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

// Opens the panel of row `index`, types `prompt` and asks for a line.
async function ask(page, index, prompt) {
  await rows(page).nth(index).getByText("Goof it").click();
  await page.locator(".goof textarea").fill(prompt);
  await page.getByText("Generate").click();
}

// A reply the server holds until the test lets it go: `answer` returns `reply` for one
// request, and `release(reply)` sends it.
function held() {
  let release;
  const reply = new Promise((resolve) => (release = resolve));
  return { reply, release };
}

// Answers the requests in turn with `replies`, then with "gg".
function inTurn(...replies) {
  return () => replies.shift() ?? { body: { line: "gg" } };
}

// The open panel: its generate button, its one button named "Use this" (the result box's),
// its result box, and the list of the slot's lines under it, its title and lines.
async function panelState(page) {
  const panel = page.locator(".goof");
  const generate = panel.locator(".controls button.primary");
  const use = panel.locator(".controls").getByRole("button", { name: "Use this", exact: true });
  return {
    generate: await generate.textContent(),
    generateDisabled: await generate.isDisabled(),
    useDisabled: await use.isDisabled(),
    result: await panel.locator(".result").textContent(),
    resultClass: await panel.locator(".result").getAttribute("class"),
    title: (await panel.locator(".kept .title").allTextContents())[0] ?? null,
    lines: await panel.locator(".kept li .line").allTextContents(),
  };
}

const ALL = "Your last lines, newest first";
const EARLIER = "Your earlier lines, newest first";

// Each kept line as it is drawn: its text, its mark, and its button's name and state.
async function keptLines(page) {
  return page.locator(".goof .kept li").evaluateAll((items) =>
    items.map((item) => {
      const button = item.querySelector("button");
      return {
        line: item.querySelector(".line").textContent,
        mark: item.querySelector(".mark")?.textContent ?? null,
        use: [button.textContent, button.ariaLabel, button.disabled],
      };
    }),
  );
}

const useButton = (page, line) =>
  page.locator(".goof").getByRole("button", { name: `Use this: ${line}`, exact: true });

// Waits for `line` to come back: the result box shows it, as a success.
const shows = (page, line) =>
  page.waitForFunction(
    (text) => document.querySelector(".goof .result:not(.bad)")?.textContent === text,
    line,
  );

const said = (page, role) => page.locator(`.announce[role=${role}]`).textContent();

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
        resultClass: "result", title: null, lines: [],
      });
      await panel.locator("textarea").fill(" \t\n ");
      await page.getByText("Generate").click();
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true,
        result: "Type a prompt first.", resultClass: "result bad", title: null, lines: [],
      });
      assert.equal(t.ipc.of("goof").length, 0);
      assert.equal(goof.requests.length, 0);
      assert.equal(await page.locator(".status").textContent(), "");
    });
  });

  test("a line comes back: Thinking…, Again; Use this puts it in the slot", async () => {
    const line = 'he "always" dies first; rip\u0007';
    const stored = storedWith([
      [["kp_1", " gg "], ["kp_2", ""], ["kp_3", "hello"]],
      [["kp_1", "gg"]],
      [],
      [["kp_9", "  last  "], ["kp_8", " \u00a0 "]],
    ], { temperature: 0.7 });
    const hold = held();
    await withGoof(() => hold.reply, { profile: stored }, async (t, goof) => {
      const { page } = t;
      await ask(page, 2, "  dave  ");
      assert.deepEqual(await panelState(page), {
        generate: "Thinking…", generateDisabled: true, useDisabled: true, result: "",
        resultClass: "result", title: null, lines: [],
      });

      hold.release({ body: { line } });
      await page.getByText("Again").waitFor();
      // The line shows once, in the result box, with the panel's own Use this.
      assert.deepEqual(await panelState(page), {
        generate: "Again", generateDisabled: false, useDisabled: false, result: line,
        resultClass: "result", title: null, lines: [],
      });
      assert.deepEqual(await page.locator(".goof .controls button").allTextContents(),
        ["Again", "Use this"]);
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

      await page.getByRole("button", { name: "Use this", exact: true }).click();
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
      await ask(page, 0, "dave");
      await page.locator(".goof .result.bad").waitFor();
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true,
        result: "too many jokes, try later", resultClass: "result bad", title: null, lines: [],
      });
      assert.equal(await page.locator(".status").textContent(), "");
      assert.equal(await page.locator(".boom").count(), 0);
    });
  });

  test("a late answer shows in no other slot's panel and waits among its own lines", async () => {
    const hold = held();
    const replies = inTurn({ body: { line: "first" } }, { body: { line: "second" } }, hold.reply);
    await withGoof(replies, { steam: true }, async (t) => {
      const { page } = t;
      await ask(page, 0, "dave");
      await shows(page, "first");
      await page.getByText("Again").click();
      await shows(page, "second");
      await page.getByText("Again").click();
      // While the next one is on its way the result box keeps its line, and its Use this
      // waits; the lines before it stay usable.
      assert.deepEqual(await panelState(page), {
        generate: "Thinking…", generateDisabled: true, useDisabled: true, result: "second",
        resultClass: "result", title: EARLIER, lines: ["first"],
      });
      assert.equal(await useButton(page, "first").isDisabled(), false);
      // Busy belongs to the page; the lines belong to their slot.
      await rows(page).nth(4).getByText("Goof it").click();
      assert.deepEqual(await panelState(page), {
        generate: "Thinking…", generateDisabled: true, useDisabled: true, result: "",
        resultClass: "result", title: null, lines: [],
      });
      await rows(page).first().getByText("Goof it").click();
      assert.deepEqual((await panelState(page)).lines, ["second", "first"]);
      await useButton(page, "first").click();
      assert.equal(await textField(page, 0).inputValue(), "first");
      // It comes back while a slot of another page has the panel open.
      await page.locator(".tab").nth(1).click();
      await rows(page).first().getByText("Goof it").click();

      await page.evaluate(() => {
        window.__bursts = 0;
        new MutationObserver((changes) => {
          for (const change of changes) {
            window.__bursts += [...change.addedNodes].filter((n) => n.className === "boom").length;
          }
        }).observe(document.body, { childList: true });
      });
      hold.release({ body: { line: "late" } });
      await until(() => t.ipc.of("goof")[2]?.reply);
      await settle();
      assert.equal(await page.evaluate(() => window.__bursts), 0);
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true, result: "",
        resultClass: "result", title: null, lines: [],
      });

      await page.locator(".tab").nth(0).click();
      await rows(page).nth(4).getByText("Goof it").click();
      assert.deepEqual((await panelState(page)).lines, []);
      await rows(page).first().getByText("Goof it").click();
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true, result: "",
        resultClass: "result", title: ALL, lines: ["late", "second", "first"],
      });
    });
  });
});

describe("kept lines", () => {
  test("each slot keeps its prompt and lines, on every page and past a removed row", async () => {
    let n = 0;
    const answer = (body) => ({ body: { line: `${body.prompt} #${++n}` } });
    const stored = storedWith([FIVE, [["x", "hi"]], [], []]);
    await withGoof(answer, { profile: stored }, async (t, goof) => {
      const { page } = t;
      const open = async (index) => {
        await rows(page).nth(index).locator('button[data-fid^="goof:"]').click();
        return {
          prompt: await page.locator(".goof textarea").inputValue(),
          lines: (await panelState(page)).lines,
        };
      };
      const ask = async (prompt, line) => {
        await page.locator(".goof textarea").fill(prompt);
        await page.locator(".goof .controls button.primary").click();
        await shows(page, line);
      };

      await open(0);
      await ask("dave", "dave #1");
      assert.deepEqual(await open(1), { prompt: "", lines: [] });
      await ask("the bomb", "the bomb #2");
      assert.deepEqual(await open(0), { prompt: "dave", lines: ["dave #1"] });
      await open(2);
      await page.locator(".goof textarea").fill("eco round");
      await page.locator(".tab").nth(1).click();
      assert.deepEqual(await open(0), { prompt: "", lines: [] });
      await page.locator(".tab").nth(0).click();

      // The first row goes: the others keep what they had as they move up.
      await rows(page).first().getByTitle("Remove slot").click();
      assert.deepEqual(await open(0), { prompt: "the bomb", lines: ["the bomb #2"] });
      assert.deepEqual(await open(1), { prompt: "eco round", lines: [] });
      assert.deepEqual(await open(2), { prompt: "", lines: [] });
      assert.deepEqual(goof.requests.map((request) => request.prompt), ["dave", "the bomb"]);

      // Prompts and lines live while the app runs; the saved file never holds them.
      await flush(page);
      const saved = await readFile(t.profilePath, "utf8");
      assert.equal(JSON.parse(saved).profile.pages[0].slots.length, 4);
      assert.doesNotMatch(saved, /dave|bomb|eco/);
    });
  });

  test("five lines, newest first; a sixth pushes the oldest out; Use this takes any", async () => {
    let n = 0;
    await withGoof(() => ({ body: { line: `line ${++n}` } }), { steam: true }, async (t) => {
      const { page } = t;
      await rows(page).nth(1).getByText("Goof it").click();
      await page.locator(".goof textarea").fill("dave");
      for (let k = 1; k <= 6; k += 1) {
        await page.locator(".goof .controls button.primary").click();
        await shows(page, `line ${k}`);
        if (k === 5) {
          assert.deepEqual((await panelState(page)).lines,
            ["line 4", "line 3", "line 2", "line 1"]);
        }
      }
      // The result box holds the newest; the list the four before it, none marked newest.
      const lines = ["line 6", "line 5", "line 4", "line 3", "line 2"];
      const drawn = (shown, newest) => shown.map((line) => ({
        line, mark: line === newest ? "newest" : null, use: ["Use this", `Use this: ${line}`, false],
      }));
      assert.equal((await panelState(page)).result, "line 6");
      assert.deepEqual(await keptLines(page), drawn(lines.slice(1), null));

      await useButton(page, "line 3").click();
      assert.equal(await page.locator(".goof").count(), 0);
      assert.equal(await textField(page, 1).inputValue(), "line 3");
      assert.equal(await page.evaluate(() => document.activeElement.dataset.fid), "text:0:1");
      await flush(page);
      assert.equal((await t.savedProfile()).profile.pages[0].slots[1].text, "line 3");
      // Used or not, the five stay for the slot, to try another: all in the list now, the
      // newest marked.
      await rows(page).nth(1).getByText("Goof it").click();
      assert.deepEqual(await panelState(page), {
        generate: "Generate", generateDisabled: false, useDisabled: true, result: "",
        resultClass: "result", title: ALL, lines,
      });
      assert.deepEqual(await keptLines(page), drawn(lines, "line 6"));
    });
  });

  test("a refusal (the rate limit) shows beside the kept lines and takes none away", async () => {
    const refusal = "Too many jokes at once: try again in 60 seconds.";
    const hold = held();
    const replies = inTurn({ body: { line: "first" } }, { body: { line: "second" } }, hold.reply);
    await withGoof(replies, { steam: true }, async (t) => {
      const { page } = t;
      // What the panel shows of the slot's lines: the result box, and under it the list with
      // the line marked newest.
      const shown = async () => {
        const { useDisabled, result, title, lines } = await panelState(page);
        const mark = await page.locator(".goof .kept li.newest .line").allTextContents();
        return { useDisabled, result, title, lines, newest: mark[0] ?? null };
      };
      await ask(page, 0, "dave");
      await shows(page, "first");
      const states = [["one line", await shown()]];
      await page.getByText("Again").click();
      await shows(page, "second");
      states.push(["two lines", await shown()]);
      await page.getByText("Again").click();
      await page.getByText("Thinking…").waitFor();
      states.push(["asking again", await shown()]);
      hold.release({ status: 429, body: { error: refusal } });
      await page.locator(".goof .result.bad").waitFor();
      states.push(["refused", await shown()]);
      assert.deepEqual(states, [
        ["one line", { useDisabled: false, result: "first", title: null, lines: [], newest: null }],
        ["two lines", {
          useDisabled: false, result: "second", title: EARLIER, lines: ["first"], newest: null,
        }],
        ["asking again", {
          useDisabled: true, result: "second", title: EARLIER, lines: ["first"], newest: null,
        }],
        ["refused", {
          useDisabled: true, result: refusal, title: ALL, lines: ["second", "first"],
          newest: "second",
        }],
      ]);
      assert.equal((await panelState(page)).generate, "Generate");
      // The service's own words, with no advice on the player's connection.
      assert.equal(await page.locator(".goof .result > *").count(), 0);
      assert.equal(await said(page, "alert"), refusal);
      assert.equal(await page.locator(".status").textContent(), "");

      await useButton(page, "first").click();
      assert.equal(await textField(page, 0).inputValue(), "first");
    });
  });
});

describe("failures", () => {
  // The result box's lines, and what the page says at once.
  async function failureShown(page) {
    const result = page.locator(".goof .result.bad");
    await result.waitFor();
    const parts = await result.locator("div").allTextContents();
    return {
      parts: parts.length > 0 ? parts : [await result.textContent()],
      said: await said(page, "alert"),
    };
  }

  test("a service out of reach gets a line for the player before its own text", async () => {
    const gone = await startGoofServer();
    await gone.close();
    const t = await app.open({ steam: true, goofUrl: gone.url });
    try {
      const { page } = t;
      await ask(page, 0, "dave");
      const detail =
        `couldn't reach the goof server: error sending request for url (${gone.url}/api/goof)`;
      assert.deepEqual(await failureShown(page), {
        parts: [NO_LINE, detail], said: `${NO_LINE} ${detail}`,
      });
      assert.equal((await panelState(page)).generate, "Generate");
    } finally {
      await t.close();
    }
  });

  test("only a reply that is no joke line gets that advice, never a refusal", async () => {
    // In turn: a 200 that is not a line (a captive portal's page reads the same), and two
    // refusals, one the page cannot read.
    const cases = [
      [
        { body: {} },
        [NO_LINE, "couldn't reach the goof server: missing field `line` at line 1 column 2"],
      ],
      [{ status: 500, body: "<html>oops</html>" }, ["server error (500 Internal Server Error)"]],
      [
        { status: 503, body: { error: "The joke engine is resting." } },
        ["The joke engine is resting."],
      ],
    ];
    await withGoof(inTurn(...cases.map(([reply]) => reply)), { steam: true }, async (t) => {
      const { page } = t;
      await rows(page).first().getByText("Goof it").click();
      await page.locator(".goof textarea").fill("dave");
      for (const [reply, parts] of cases) {
        await page.locator(".goof .controls button.primary").click();
        await page.waitForFunction(
          (text) => document.querySelector(".goof .result.bad")?.textContent === text,
          parts.join(""),
        );
        assert.deepEqual(await failureShown(page), { parts, said: parts.join(" ") },
          JSON.stringify(reply));
      }
    });
  });
});

describe("temperature", () => {
  // What the slider's help and the Again note say, and whom they describe.
  const explained = (page) =>
    page.evaluate(() => {
      const described = (node) => {
        const id = node.getAttribute("aria-describedby");
        return id === null ? null : document.getElementById(id)?.textContent ?? `(no #${id})`;
      };
      const goof = document.querySelector(".goof");
      return {
        help: goof.querySelector(".temperature > .help").textContent,
        slider: described(goof.querySelector("input[type=range]")),
        note: goof.querySelector(".againnote")?.textContent ?? null,
        generate: described(goof.querySelector(".controls button.primary")),
      };
    });

  test("the slider shows, explains and saves the value; at 0 Again says it repeats", async () => {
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
      const away = { help: TEMPERATURE_HELP, slider: TEMPERATURE_HELP, note: null, generate: null };
      const atZero = { ...away, note: AGAIN_NOTE, generate: AGAIN_NOTE };
      assert.deepEqual(await explained(page), away);
      await slider.focus();
      await page.keyboard.press("Home");
      assert.equal(await label.locator("span").textContent(), "0.0");
      assert.deepEqual(await explained(page), atZero);
      await flush(page);
      assert.equal((await t.savedProfile()).settings.temperature, 0);
      await page.locator(".goof textarea").fill("dave");
      await page.getByText("Generate").click();
      await page.getByRole("button", { name: "Again", exact: true }).waitFor();
      assert.equal(goof.requests[0].temperature, 0);
      assert.deepEqual(await explained(page), atZero); // drawn again with the line
      await slider.focus();
      await page.keyboard.press("ArrowRight");
      assert.deepEqual(await explained(page), away);
    });
  });

  test("at 0 the same line again keeps one place, so no other line is pushed out", async () => {
    let wild = 0;
    const answer = (body) =>
      ({ body: { line: body.temperature === 0 ? "typical" : `wild ${++wild}` } });
    const stored = storedWith([[["kp_5", "hi"]], [], [], []], { temperature: 0 });
    await withGoof(answer, { profile: stored }, async (t, goof) => {
      const { page } = t;
      await rows(page).first().getByText("Goof it").click();
      assert.equal((await explained(page)).note, AGAIN_NOTE);
      await page.locator(".goof textarea").fill("dave");
      const again = page.locator(".goof .controls button.primary");
      const slider = page.locator(".goof input[type=range]");
      const ask = async (count) => {
        await again.click();
        await until(() => goof.requests.length === count);
        await page.getByRole("button", { name: "Again", exact: true }).waitFor();
      };
      await ask(1);
      await ask(2);
      assert.deepEqual(await panelState(page), {
        generate: "Again", generateDisabled: false, useDisabled: false, result: "typical",
        resultClass: "result", title: null, lines: [],
      });
      await slider.focus();
      await page.keyboard.press("ArrowRight");
      await ask(3);
      await shows(page, "wild 1");
      await slider.focus();
      await page.keyboard.press("Home");
      await ask(4);
      await shows(page, "typical");
      const { result, lines } = await panelState(page);
      assert.deepEqual([result, lines], ["typical", ["wild 1"]]);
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
      await ask(page, 0, evil(6));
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
