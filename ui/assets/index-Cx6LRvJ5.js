// Saydeck's page: the whole user interface. It owns the working copy of the saved record
// while the program runs and reaches the native side only through callCommand.
//
// Structural changes rebuild the screen with render(); typing updates its own row in place,
// so a field never loses its caret to a keystroke. Every outside text (messages, keys,
// paths, joke lines, error texts) goes in as text, never as markup.

const MESSAGE_LIMIT = 120;
const SAVE_DELAY_MS = 500;
const DEFAULT_TEMPERATURE = 1.6;
const KEY_PATTERN = /^[a-z0-9_]{1,32}$/;
const PAGE_SWITCH_KEYS = ["uparrow", "downarrow", "leftarrow", "rightarrow"];
const TAB_LABELS = ["↑ Page 1", "↓ Page 2", "← Page 3", "→ Page 4"];
const LAUNCH_OPTION = "+exec autoexec";

// The page's white space. It differs from the native sanitizer's in two characters: U+FEFF
// is white space here and U+0085 is not. U+0085 is a control character, which the sanitizer
// turns into a space before it collapses white space, so only the first trim tells them apart.
const WS = "\\t-\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff";
const EDGE_WS = new RegExp(`^[${WS}]+|[${WS}]+$`, "g");
const TRAILING_WS = new RegExp(`[${WS}]+$`);
const WS_RUN = new RegExp(`[${WS}]+`);
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;
const QUOTES = ['"', "'", "`"];

const app = document.getElementById("app");

const state = {
  stored: null,
  activePage: 0,
  goofSlot: null,
  goofPrompt: "",
  goofResult: null, // { text, bad } or null
  goofBusy: false,
  recoveredFrom: null,
  statusMessage: null, // { text, bad } or null
};

let saveTimer = null;
const savesInFlight = new Set();

// ---- bridge ----

// The one place that knows how the native shell is reached.
async function callCommand(cmd, args = {}) {
  return window.saydeck.invoke(cmd, args);
}

// The shell rejects with the command's text; anything else (a broken bridge) still becomes
// something a person can read.
function errorText(error) {
  if (typeof error === "string") {
    return error;
  }
  if (error instanceof Error) {
    return error.message;
  }
  return String(error);
}

// ---- rules shared with the native side ----

function trimWs(text) {
  return text.replace(EDGE_WS, "");
}

function codePoints(text) {
  let count = 0;
  for (const _ of text) {
    count += 1;
  }
  return count;
}

// One pass of the chat-message sanitizer, for the preview. The cfg files are written by the
// native side, which runs it twice.
function sanitize(raw) {
  let text = trimWs(raw);
  if (text.length >= 2) {
    const quote = QUOTES.find((q) => text.startsWith(q) && text.endsWith(q));
    if (quote !== undefined) {
      text = text.slice(1, -1);
    }
  }
  text = text.replaceAll('"', "'").replaceAll(";", ",").replace(CONTROL, " ");
  text = text
    .split(WS_RUN)
    .filter((piece) => piece !== "")
    .join(" ");
  return Array.from(text).slice(0, MESSAGE_LIMIT).join("").replace(TRAILING_WS, "");
}

// Marks what the native check will refuse: a malformed key or a page-switch key. An empty key
// is never marked; the native check decides about an empty key next to a message.
function keyInvalid(key) {
  return key !== "" && (!KEY_PATTERN.test(key) || PAGE_SWITCH_KEYS.includes(key));
}

function previewText(raw) {
  if (raw === "") {
    return "";
  }
  const written = sanitize(raw);
  return written === trimWs(raw) ? "" : `Writes as: ${written}`;
}

// The messages the joke service should not repeat: every page, every slot, in order.
function existingLines() {
  const lines = [];
  for (const page of state.stored.profile.pages) {
    for (const slot of page.slots) {
      const line = trimWs(slot.text);
      if (line !== "") {
        lines.push(line);
      }
    }
  }
  return lines;
}

function temperature() {
  return state.stored.settings.temperature;
}

// A temperature that is null (not finite on the native side) or not a number reads as the
// default, so the slider, the joke request and the next save all agree on a real value.
function normalizeTemperature(settings) {
  const t = settings.temperature;
  if (typeof t !== "number" || !Number.isFinite(t)) {
    settings.temperature = DEFAULT_TEMPERATURE;
  }
}

// ---- state changes ----

function activeSlots() {
  return state.stored.profile.pages[state.activePage]?.slots ?? null;
}

// Keeps the open joke panel on the same slot's content after slot `removed` goes.
function shiftOpenSlot(removed) {
  if (state.goofSlot === null) {
    return;
  }
  if (state.goofSlot === removed) {
    state.goofSlot = null;
    state.goofResult = null;
  } else if (state.goofSlot > removed) {
    state.goofSlot -= 1;
  }
}

function scheduleSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(sendSave, SAVE_DELAY_MS);
}

// Sends the working copy as it is now. Never rejects: a failure is shown, and the next
// change schedules a new save of everything.
function sendSave() {
  saveTimer = null;
  const done = callCommand("save_state", { stored: state.stored }).then(
    () => {},
    (error) => setStatus(`Couldn't save: ${errorText(error)}`, true),
  );
  savesInFlight.add(done);
  done.finally(() => savesInFlight.delete(done));
  return done;
}

// Called by the native shell before the window closes: a save still waiting out its delay
// goes now, and the promise settles once every save sent so far has been answered.
window.saydeckFlushSave = () => {
  if (saveTimer !== null) {
    clearTimeout(saveTimer);
    sendSave();
  }
  return Promise.all([...savesInFlight]).then(() => {});
};

function setStatus(text, bad = false) {
  state.statusMessage = { text, bad };
  render();
}

// ---- actions ----

async function pickFolder() {
  let picked;
  try {
    picked = await callCommand("pick_cfg_dir");
  } catch {
    return;
  }
  if (typeof picked !== "string" || picked === "") {
    return;
  }
  state.stored.settings.cfg_dir = picked;
  scheduleSave();
  setStatus("CS2 folder set.");
}

function autoexecStatus(outcome) {
  switch (outcome) {
    case "AlreadyPresent":
      return "autoexec.cfg already loads your binds.";
    case "Created":
      return "Created autoexec.cfg with exec quipkit.";
    default:
      return "Added exec quipkit to the end of autoexec.cfg.";
  }
}

async function addAutoexec() {
  const cfgDir = state.stored.settings.cfg_dir;
  if (cfgDir === null || cfgDir === undefined || cfgDir === "") {
    setStatus("Pick your CS2 cfg folder first.", true);
    return;
  }
  try {
    setStatus(autoexecStatus(await callCommand("add_autoexec", { cfgDir })));
  } catch (error) {
    setStatus(errorText(error), true);
  }
}

async function writeCfgs(event) {
  // A click from the keyboard has no pointer position; the button's centre stands in.
  const button = event.currentTarget;
  const fromPointer = event.detail !== 0;
  const x = event.clientX;
  const y = event.clientY;
  let written;
  try {
    written = await callCommand("write_cfgs", { stored: state.stored });
  } catch (error) {
    setStatus(errorText(error), true);
    return;
  }
  if (fromPointer) {
    burst(x, y, "big");
  } else {
    burstOn(button, "big");
  }
  const count = Array.isArray(written) ? written.length : 0;
  setStatus(
    `Wrote ${count} cfg files. In CS2: exec quipkit (or restart if it's in your autoexec).`,
  );
}

async function copyLaunchOption() {
  try {
    await navigator.clipboard.writeText(LAUNCH_OPTION);
  } catch {
    return;
  }
  setStatus("Copied +exec autoexec.");
}

function selectTab(index) {
  state.activePage = index;
  state.goofSlot = null;
  state.goofResult = null;
  render();
}

function addSlot() {
  const pages = state.stored.profile.pages;
  // A profile saved with fewer pages gets the missing ones, empty, when the user fills one.
  while (pages.length <= state.activePage) {
    pages.push({ slots: [] });
  }
  const slots = pages[state.activePage].slots;
  slots.push({ key: "", text: "" });
  scheduleSave();
  render(slots.length - 1);
  focusField(`key:${state.activePage}:${slots.length - 1}`);
}

function removeSlot(index) {
  activeSlots().splice(index, 1);
  shiftOpenSlot(index);
  scheduleSave();
  render();
}

function toggleGoof(index) {
  state.goofSlot = state.goofSlot === index ? null : index;
  state.goofResult = null;
  render();
}

async function generate() {
  if (trimWs(state.goofPrompt) === "") {
    state.goofResult = { text: "Type a prompt first.", bad: true };
    render();
    return;
  }
  state.goofBusy = true;
  render();
  let succeeded = false;
  try {
    const line = await callCommand("goof", {
      prompt: state.goofPrompt,
      temperature: temperature(),
      existing: existingLines(),
    });
    state.goofResult = { text: String(line), bad: false };
    succeeded = true;
  } catch (error) {
    state.goofResult = { text: errorText(error), bad: true };
  }
  state.goofBusy = false;
  render();
  if (succeeded) {
    burstOn(app.querySelector(".goof .result"), "small");
  }
}

function useLine() {
  const index = state.goofSlot;
  const slots = activeSlots();
  const result = state.goofResult;
  if (index === null || !slots?.[index] || !result || result.bad || state.goofBusy) {
    return;
  }
  slots[index].text = result.text;
  state.goofSlot = null;
  state.goofResult = null;
  scheduleSave();
  render(index);
  burstOn(app.querySelectorAll(".page > .row")[index]?.querySelector(".textcell"), "small");
}

// ---- drawing ----

// Builds an element: el("div", { className: "x", onclick }, child, "text", ...). Properties
// are set as properties, so text goes in as text; strings among the children become text
// nodes.
function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name === "dataset") {
      Object.assign(node.dataset, value);
    } else if (name.startsWith("on")) {
      node.addEventListener(name.slice(2), value);
    } else {
      node[name] = value;
    }
  }
  node.append(...children.filter((child) => child !== null && child !== false));
  return node;
}

function focusField(fid) {
  const field = app.querySelector(`[data-fid="${CSS.escape(fid)}"]`);
  field?.focus({ preventScroll: true });
  return field;
}

// Rebuilds the screen from the state and swaps it in at once. The focused field, and where
// the caret or selection stood in it, are carried over by the field's data-fid. `keepRow`
// names a row the caller goes on to use, so it is drawn at once (see renderPage).
function render(keepRow = -1) {
  const focused = document.activeElement;
  const fid = app.contains(focused) ? focused?.dataset?.fid : undefined;
  let selection = null;
  if (fid !== undefined && typeof focused.selectionStart === "number") {
    selection = [focused.selectionStart, focused.selectionEnd, focused.selectionDirection];
  }
  const scrollTop = fid !== undefined && focused.tagName === "TEXTAREA" ? focused.scrollTop : 0;

  const parts = [renderHeader(), renderHint(), renderStatus()];
  if (state.recoveredFrom !== null) {
    parts.push(renderNotice());
  }
  const fidRow = fid === undefined ? -1 : Number(fid.split(":")[2] ?? -1);
  const goofRow = state.goofSlot ?? -1;
  const inUse = Math.max(keepRow, goofRow, Number.isNaN(fidRow) ? -1 : fidRow);
  parts.push(renderTabs(), renderPage(inUse));
  app.replaceChildren(...parts);

  if (fid !== undefined) {
    const field = focusField(fid);
    if (field && selection) {
      field.setSelectionRange(...selection);
      field.scrollTop = scrollTop;
    }
  }
}

function renderHeader() {
  const cfgDir = state.stored.settings.cfg_dir;
  const hasFolder = typeof cfgDir === "string" && cfgDir !== "";
  const folder = hasFolder
    ? el("div", { className: "folder", textContent: `CS2 cfg folder: ${cfgDir}` })
    : el("div", { className: "folder missing", textContent: "CS2 not found: pick its cfg folder" });
  return el(
    "header",
    {},
    el("div", {}, el("h1", { textContent: "Saydeck" }), folder),
    el(
      "div",
      { className: "actions" },
      el("button", { type: "button", textContent: "Pick folder", onclick: pickFolder }),
      el("button", { type: "button", textContent: "Add to autoexec", onclick: addAutoexec }),
      el("button", {
        type: "button",
        className: "primary",
        textContent: "Write to CS2",
        onclick: writeCfgs,
      }),
    ),
  );
}

function renderHint() {
  return el(
    "p",
    { className: "hint" },
    "CS2 only runs autoexec if you set the launch option ",
    el("code", { textContent: LAUNCH_OPTION }),
    " (Steam → CS2 → Properties → Launch options). ",
    el("button", {
      type: "button",
      className: "small",
      textContent: "Copy",
      onclick: copyLaunchOption,
    }),
  );
}

function renderStatus() {
  const message = state.statusMessage;
  if (message === null) {
    return el("div", { className: "status" });
  }
  return el("div", {
    className: message.bad ? "status bad" : "status ok",
    textContent: message.text,
  });
}

function renderNotice() {
  return el(
    "div",
    { className: "notice" },
    el("span", {
      textContent:
        `Your saved binds were unreadable; a copy is at ${state.recoveredFrom}. ` +
        "Starting fresh.",
    }),
    el("button", {
      type: "button",
      className: "small",
      textContent: "OK",
      onclick: () => {
        state.recoveredFrom = null;
        render();
      },
    }),
  );
}

function renderTabs() {
  return el(
    "div",
    { className: "tabs" },
    ...TAB_LABELS.map((label, index) =>
      el("button", {
        type: "button",
        className: index === state.activePage ? "tab active" : "tab",
        textContent: label,
        onclick: () => selectTab(index),
      }),
    ),
  );
}

// A long page is drawn in parts so a render fits in one frame: the rows that fill the
// window (and any row in use: focused, open, or just changed) at once, the rest over the
// next frames, before the add button. A new render drops what an earlier one had left.
const FIRST_ROWS = 16;
const ROWS_PER_FRAME = 24;
let pendingRows = 0;

function renderPage(keepRow) {
  cancelAnimationFrame(pendingRows);
  const slots = activeSlots() ?? [];
  const now = Math.min(slots.length, Math.max(FIRST_ROWS, keepRow + 1));
  const add = el("button", {
    type: "button",
    className: "add",
    textContent: "+ Add slot",
    onclick: addSlot,
  });
  const section = el(
    "section",
    { className: "page" },
    ...slots.slice(0, now).map((slot, index) => renderRow(slot, index)),
    add,
  );
  addRowsLater(add, slots, now);
  return section;
}

function addRowsLater(add, slots, from) {
  if (from >= slots.length) {
    return;
  }
  pendingRows = requestAnimationFrame(() => {
    const to = Math.min(slots.length, from + ROWS_PER_FRAME);
    const rows = [];
    for (let index = from; index < to; index += 1) {
      rows.push(renderRow(slots[index], index));
    }
    add.before(...rows);
    addRowsLater(add, slots, to);
  });
}

function renderRow(slot, index) {
  const page = state.activePage;
  const open = state.goofSlot === index;

  const keyField = el("input", {
    type: "text",
    value: slot.key,
    placeholder: "key",
    spellcheck: false,
    title: "CS2 key name, e.g. kp_1 or mouse4",
    className: keyInvalid(slot.key) ? "invalid" : "",
    dataset: { fid: `key:${page}:${index}` },
    oninput: () => {
      slot.key = trimWs(keyField.value).toLowerCase();
      keyField.classList.toggle("invalid", keyInvalid(slot.key));
      scheduleSave();
    },
  });

  const count = el("span", { className: "count" });
  const preview = el("div", { className: "preview" });
  const showMessage = () => {
    const length = codePoints(slot.text);
    count.textContent = `${length}/${MESSAGE_LIMIT}`;
    count.classList.toggle("full", length > MESSAGE_LIMIT);
    preview.textContent = previewText(slot.text);
  };
  const textField = el("input", {
    type: "text",
    value: slot.text,
    placeholder: "chat message",
    spellcheck: true,
    dataset: { fid: `text:${page}:${index}` },
    oninput: () => {
      slot.text = textField.value;
      showMessage();
      scheduleSave();
    },
  });
  showMessage();

  return el(
    "div",
    { className: "row" },
    keyField,
    el("div", { className: "textcell" }, textField, count, preview),
    el("button", {
      type: "button",
      className: "small",
      textContent: open ? "Close" : "Goof it",
      onclick: () => toggleGoof(index),
    }),
    el("button", {
      type: "button",
      className: "small",
      textContent: "✕",
      title: "Remove slot",
      onclick: () => removeSlot(index),
    }),
    open ? renderGoofPanel() : null,
  );
}

function renderGoofPanel() {
  const result = state.goofResult;
  const prompt = el("textarea", {
    value: state.goofPrompt,
    placeholder: "What's the goof about? e.g. my mate Dave who always dies first",
    dataset: { fid: "prompt" },
    oninput: () => {
      state.goofPrompt = prompt.value;
    },
  });

  const shown = el("span", { textContent: temperature().toFixed(1) });
  const slider = el("input", {
    type: "range",
    min: "0",
    max: "2",
    step: "0.1",
    dataset: { fid: "temperature" },
    oninput: () => {
      state.stored.settings.temperature = slider.valueAsNumber;
      shown.textContent = slider.valueAsNumber.toFixed(1);
      scheduleSave();
    },
  });
  // The value goes in after min, max and step, or the browser would clamp it to the default
  // range of 0 to 100 in steps of 1.
  slider.value = String(temperature());

  let generateLabel = "Generate";
  if (state.goofBusy) {
    generateLabel = "Thinking…";
  } else if (result && !result.bad) {
    generateLabel = "Again";
  }

  return el(
    "div",
    { className: "goof" },
    prompt,
    el(
      "div",
      { className: "controls" },
      el("label", {}, "Temperature", slider, shown),
      el("button", {
        type: "button",
        className: "primary",
        textContent: generateLabel,
        disabled: state.goofBusy,
        onclick: generate,
      }),
      el("button", {
        type: "button",
        textContent: "Use this",
        disabled: !result || result.bad || state.goofBusy,
        onclick: useLine,
      }),
    ),
    el("div", {
      className: result?.bad ? "result bad" : "result",
      textContent: result?.text ?? "",
    }),
  );
}

// ---- burst ----

const BURST = {
  small: {
    flashScale: 2.2,
    flashMs: 380,
    ringScale: 3,
    ringMs: 500,
    particles: 32,
    emojiPx: [16, 18],
    travel: [80, 150],
    drift: 40,
    flightMs: [600, 400],
  },
  big: {
    flashScale: 4,
    flashMs: 520,
    ringScale: 6,
    ringMs: 700,
    particles: 60,
    emojiPx: [22, 30],
    travel: [140, 300],
    drift: 80,
    flightMs: [600, 700],
  },
};
const REDUCED_PARTICLES = 6;
const EMOJI_CHANCE = 0.45;
const EMOJI = ["💥", "🔥", "✨", "💥", "⭐", "💨"];
const SPARK_COLOURS = ["#f5d000", "#ff8a00", "#ff3d00", "#fff3b0", "#ffffff"];
const BURST_LIFETIME_MS = 1600;
const SHAKE_MS = 380;

function prefersReducedMotion() {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches === true;
  } catch {
    return false;
  }
}

function pick(list) {
  return list[Math.floor(Math.random() * list.length)];
}

function upTo([base, extra]) {
  return base + Math.random() * extra;
}

// Plays the effect centred on a viewport point. It lives outside #app, so a render does not
// cut it short, and it takes no clicks.
function burst(x, y, size = "small") {
  const kind = BURST[size] ?? BURST.small;
  const box = el("div", { className: "boom" });
  box.style.left = `${x}px`;
  box.style.top = `${y}px`;
  document.body.append(box);

  const flash = el("div", { className: "boom-flash" });
  box.append(flash);
  flash.animate(
    [
      { transform: "translate(-50%,-50%) scale(0.2)", opacity: 1 },
      { transform: `translate(-50%,-50%) scale(${kind.flashScale})`, opacity: 0 },
    ],
    { duration: kind.flashMs, easing: "cubic-bezier(.2,.8,.3,1)", fill: "forwards" },
  );

  const ring = el("div", { className: "boom-ring" });
  box.append(ring);
  ring.animate(
    [
      { transform: "translate(-50%,-50%) scale(0.1)", opacity: 0.9 },
      { transform: `translate(-50%,-50%) scale(${kind.ringScale})`, opacity: 0 },
    ],
    { duration: kind.ringMs, easing: "ease-out", fill: "forwards" },
  );

  const count = prefersReducedMotion() ? REDUCED_PARTICLES : kind.particles;
  for (let k = 0; k < count; k += 1) {
    const particle = document.createElement("span");
    if (Math.random() < EMOJI_CHANCE) {
      particle.className = "boom-emoji";
      particle.textContent = pick(EMOJI);
      particle.style.fontSize = `${upTo(kind.emojiPx)}px`;
    } else {
      particle.className = "boom-spark";
      particle.style.background = pick(SPARK_COLOURS);
    }
    box.append(particle);

    const angle = Math.random() * 2 * Math.PI;
    const distance = upTo(kind.travel);
    const dx = Math.cos(angle) * distance;
    const dy = Math.sin(angle) * distance + kind.drift;
    const spin = (Math.random() - 0.5) * 720;
    const away = `translate(calc(-50% + ${dx}px), calc(-50% + ${dy}px))`;
    particle.animate(
      [
        { transform: "translate(-50%,-50%) scale(1) rotate(0deg)", opacity: 1 },
        {
          transform: `${away} scale(0.4) rotate(${spin}deg)`,
          opacity: 0,
        },
      ],
      { duration: upTo(kind.flightMs), easing: "cubic-bezier(.1,.7,.3,1)", fill: "forwards" },
    );
  }

  if (size === "big" && !prefersReducedMotion()) {
    app.animate(
      [
        { transform: "translate(0, 0)" },
        { transform: "translate(-9px, 5px)" },
        { transform: "translate(8px, -6px)" },
        { transform: "translate(-6px, -3px)" },
        { transform: "translate(5px, 4px)" },
        { transform: "translate(0, 0)" },
      ],
      { duration: SHAKE_MS, easing: "linear" },
    );
  }

  setTimeout(() => box.remove(), BURST_LIFETIME_MS);
}

// Plays the burst on an element's centre; nothing when there is no element.
function burstOn(element, size = "small") {
  if (!element) {
    return;
  }
  const box = element.getBoundingClientRect();
  burst(box.left + box.width / 2, box.top + box.height / 2, size);
}

// ---- start ----

async function start() {
  let loaded;
  try {
    loaded = await callCommand("load_state");
  } catch (error) {
    app.replaceChildren(`Couldn't start: ${errorText(error)}`);
    return;
  }
  state.stored = loaded.stored;
  normalizeTemperature(state.stored.settings);
  state.recoveredFrom = loaded.recovered_from ?? null;
  render();
}

start();
