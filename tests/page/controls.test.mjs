// The page's controls in headless Chromium: knobs, typed values, the ducking
// slider, chips and Sync, the buttons and the echo-map drag.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { test, startBrowser, openPage } from "./browser.mjs";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

const state = page => page.evaluate(() => Object.assign({}, P));
const knobN = (page, key) => page.evaluate(k => knobs[k].n, key);
const valueText = (page, key) => page.locator(`#k-${key} ~ .kval`).textContent();
const pressed = (page, sel) => page.locator(sel).getAttribute("aria-pressed");

async function centreOf(page, sel)
{
  const b = await page.locator(sel).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// The open More panel covers the centre of the page, as in use.
const showMore = (page, open) => page.evaluate(o => { document.querySelector("details").open = o; }, open);

async function typeValue(page, key, text, finish = "Enter")
{
  await showMore(page, ["res", "wob", "width"].includes(key));
  await page.locator(`#k-${key} ~ .kval`).dblclick();
  const input = page.locator(`#k-${key} ~ .kval input.kin`);
  await input.fill(text);
  if (finish === "blur")
    await page.mouse.click(5, 5);
  else
    await input.press(finish);
}

test("value texts", async () => {
  const page = await openPage(browser);
  const cases = [
    ["time", 999.6, "1000 ms"], ["time", 1000, "1.00 s"], ["time", 20, "20 ms"], ["time", 1500, "1.50 s"],
    ["lp", 10000, "10.0 kHz"], ["lp", 2500, "2.50 kHz"], ["hp", 999.7, "1000 Hz"], ["hp", 120, "120 Hz"],
    ["fb", 1.1, "110%"], ["fb", 0.13, "13%"], ["drive", 0, "0%"],
    ["mix", 0.004, "DRY"], ["mix", 0.996, "WET"], ["mix", 0.5, "50% wet"], ["mix", 0.994, "99% wet"],
    ["width", 0.01, "MONO"], ["width", 0.02, "2%"], ["width", 1, "100%"],
    ["res", 3, "+3.0 dB"], ["res", -6, "-6.0 dB"], ["res", 0, "0.0 dB"]
  ];
  for (const [key, value, text] of cases)
  {
    await page.evaluate(([k, v]) => knobs[k].set(v, true), [key, value]);
    assert.equal(await valueText(page, key), text, `${key} ${value}`);
    assert.equal(await page.locator(`#k-${key}`).getAttribute("aria-valuetext"), text);
  }
  await page.close();
});

test("typed values", async () => {
  const page = await openPage(browser);
  // [knob, typed text, expected value in P]
  const cases = [
    ["time", "1.5s", 1500], ["time", "1.5 s", 1500], ["time", "1.5", 20], ["time", "250ms", 250],
    ["time", "5000", 2000], ["time", "1.00 s", 1000],
    ["hp", "2k", 2000], ["lp", "20k", 18000], ["hp", "1,5k", 1500], ["lp", "6.00 kHz", 6000],
    ["mix", "50", 0.5], ["mix", "50%", 0.5], ["mix", "0.5", 0.5], ["mix", "40% wet", 0.4],
    ["fb", "1.2", 0.012], ["fb", "1.05", 1.05],
    ["res", "-10", -6], ["res", "+3", 3], ["res", "+3.0 dB", 3],
    ["width", "-.5", 0]
  ];
  for (const [key, text, expected] of cases)
  {
    await typeValue(page, key, text);
    near((await state(page))[key], expected, 1e-9, `${key} "${text}"`);
    assert.equal(await page.locator(".kin").count(), 0, "the editor closes");
  }

  // Text without a number keeps the value; Escape restores; leaving applies.
  await page.evaluate(() => knobs.mix.set(0.3, true));
  for (const text of ["DRY", "MONO", "abc"])
  {
    await typeValue(page, "mix", text);
    near((await state(page)).mix, 0.3, 1e-9, `mix "${text}"`);
  }
  await typeValue(page, "mix", "80", "Escape");
  near((await state(page)).mix, 0.3, 1e-9, "Escape cancels");
  assert.equal(await valueText(page, "mix"), "30% wet");
  await typeValue(page, "mix", "80", "blur");
  near((await state(page)).mix, 0.8, 1e-9, "leaving the field applies");

  // Feedback above 1 draws its value arc in the warning colour.
  await typeValue(page, "fb", "1.05");
  assert.equal(await valueText(page, "fb"), "105%");
  assert.equal(await page.locator("#k-fb .val").evaluate(e => e.style.stroke), "var(--warn)");
  await typeValue(page, "fb", "90%");
  assert.equal(await page.locator("#k-fb .val").evaluate(e => e.style.stroke), "var(--copper)");
  await page.close();
});

test("knob drag, wheel, keys and double-click", async () => {
  const page = await openPage(browser);
  const reset = () => page.evaluate(() => knobs.mix.set(0.4, true));
  const c = await centreOf(page, "#k-mix");

  async function drag(dy, shift)
  {
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    if (shift)
      await page.keyboard.down("Shift");
    await page.mouse.move(c.x + 3, c.y - dy, { steps: 5 });
    if (shift)
      await page.keyboard.up("Shift");
    await page.mouse.up();
  }

  // [what, action, expected change of position]
  const cases = [
    ["drag 50 px up", () => drag(50, false), 0.3],
    ["drag 40 px down", () => drag(-40, false), -0.24],
    ["Shift drag 50 px up", () => drag(50, true), 0.06],
    ["one wheel step up", async () => { await page.mouse.move(c.x, c.y); await page.mouse.wheel(0, -480); }, 0.025],
    ["one small wheel step down", async () => { await page.mouse.move(c.x, c.y); await page.mouse.wheel(0, 3); }, -0.025],
    ["Arrow Up", () => page.locator("#k-mix").press("ArrowUp"), 0.03],
    ["Arrow Right", () => page.locator("#k-mix").press("ArrowRight"), 0.03],
    ["Arrow Down", () => page.locator("#k-mix").press("ArrowDown"), -0.03],
    ["Arrow Left", () => page.locator("#k-mix").press("ArrowLeft"), -0.03],
    ["Shift Arrow Up", () => page.locator("#k-mix").press("Shift+ArrowUp"), 0.005],
    ["Shift Arrow Left", () => page.locator("#k-mix").press("Shift+ArrowLeft"), -0.005]
  ];
  for (const [what, action, step] of cases)
  {
    await reset();
    await action();
    near(await knobN(page, "mix"), 0.4 + step, 1e-9, what);
    near((await state(page)).mix, 0.4 + step, 1e-9, what + " (value)");
  }

  // Steps stop at the ends; the wheel does not scroll the page.
  await page.evaluate(() => knobs.mix.set(0.99, true));
  await page.locator("#k-mix").press("ArrowUp");
  assert.equal((await state(page)).mix, 1);
  assert.equal(await page.evaluate(() => window.scrollY), 0);

  // A log knob's position maps through its range: the middle of Low cut is 200 Hz.
  await page.evaluate(() => knobs.hp.setPos(0.5, true));
  near((await state(page)).hp, 200, 1e-9, "Low cut middle");

  await page.locator("#k-mix").dblclick();
  near((await state(page)).mix, 0.4, 1e-12, "double-click sets the default");
  await page.close();
});

test("value arcs and pointer", async () => {
  const page = await openPage(browser);
  const cases = [
    // [value, arc drawn, large arc, pointer rotation]
    [0, false, null, -135],
    [0.5, true, "0", 0],
    [1, true, "1", 135]
  ];
  for (const [v, drawn, large, rot] of cases)
  {
    await page.evaluate(x => knobs.mix.set(x, true), v);
    const d = await page.locator("#k-mix .val").getAttribute("d");
    assert.equal(d !== "", drawn, `arc at ${v}`);
    if (large !== null)
      assert.equal(d.split(/[ A]/)[5], large, `large-arc flag at ${v}`);
    const t = await page.locator("#k-mix .ptr").getAttribute("transform");
    assert.equal(parseFloat(t.slice(7)), rot, `pointer at ${v}`);
    assert.equal(await page.locator("#k-mix").getAttribute("aria-valuenow"), v.toFixed(3));
  }
  await page.close();
});

test("ducking slider", async () => {
  const page = await openPage(browser);
  await page.click("summary");
  for (const [slider, duck, text] of [[0, 0, "OFF"], [35, 0.35, "35%"], [100, 1, "100%"]])
  {
    await page.locator("#duck").fill(String(slider));
    near((await state(page)).duck, duck, 1e-9, `slider ${slider}`);
    assert.equal(await page.locator("#duckVal").textContent(), text);
    assert.equal(await page.locator("#duck").evaluate(e => e.style.getPropertyValue("--p")), slider + "%");
  }
  await page.locator("#duck").dblclick();
  assert.equal((await state(page)).duck, 0);
  assert.equal(await page.locator("#duckVal").textContent(), "OFF");

  for (const [value, duck, text] of [["0.004", 0.004, "OFF"], ["x", 0, "OFF"], ["2", 1, "100%"], ["0.5", 0.5, "50%"]])
  {
    await page.evaluate(v => setDuck(v, true), value);
    near((await state(page)).duck, duck, 1e-12, `setDuck ${value}`);
    assert.equal(await page.locator("#duckVal").textContent(), text);
  }
  await page.close();
});

test("division chips and Sync", async () => {
  const page = await openPage(browser);
  const chip = name => `#divs button[data-div="${name}"]`;
  const clickSync = async () =>
  {
    await showMore(page, true);
    await page.click("#sync");
    await showMore(page, false);
  };
  const pressedChips = () => page.$$eval("#divs button[aria-pressed=true]", bs => bs.map(b => b.dataset.div));

  assert.deepEqual(await page.$$eval("#divs button", bs => bs.map(b => b.textContent)),
                   ["1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2"]);
  assert.deepEqual(await pressedChips(), ["1/8"]);

  // Synced time at several tempos.
  const cases = [[120, "1/8", 250, "250 ms"], [120, "1/4", 500, "500 ms"], [240, "1/16", 62.5, "63 ms"],
                 [40, "1/4D", 2000, "2.00 s"], [40, "1/2", 2000, "2.00 s"], [90, "1/8T", 2000 / 9, "222 ms"]];
  for (const [bpm, name, time, text] of cases)
  {
    await page.evaluate(b => { P.bpm = b; }, bpm);
    await page.click(chip(name));
    const s = await state(page);
    near(s.time, time, 1e-9, `${name} at ${bpm} BPM`);
    assert.equal(s.div, name);
    assert.equal(s.sync, true);
    assert.equal(await valueText(page, "time"), text);
    assert.equal(await page.locator("#bpmTag").textContent(), `${bpm} bpm`);
  }

  // Any non-silent change of Time frees it: no chip, Sync stays pressed.
  await page.evaluate(() => { P.bpm = 120; });
  for (const action of [() => page.locator("#k-time").press("ArrowUp"), () => page.locator("#k-time").dblclick()])
  {
    await page.click(chip("1/4"));
    await action();
    const s = await state(page);
    assert.equal(s.div, null);
    assert.equal(s.sync, true);
    assert.deepEqual(await pressedChips(), []);
    assert.equal(await pressed(page, "#sync"), "true");
  }
  near((await state(page)).time, 250, 1e-9, "double-click default while synced");

  // From free time Sync takes two presses and then chooses 1/8.
  await clickSync();
  assert.equal((await state(page)).sync, false);
  assert.equal(await pressed(page, "#sync"), "false");
  assert.ok(await page.locator("#divs").evaluate(e => e.classList.contains("off")));
  await clickSync();
  assert.equal((await state(page)).div, "1/8");
  assert.deepEqual(await pressedChips(), ["1/8"]);
  assert.ok(!(await page.locator("#divs").evaluate(e => e.classList.contains("off"))));

  // Off and on with a division set keeps it; a chip press while off syncs again.
  await page.click(chip("1/4"));
  await clickSync();
  assert.equal((await state(page)).div, "1/4");
  await clickSync();
  assert.equal((await state(page)).div, "1/4");
  near((await state(page)).time, 500, 1e-9, "1/4 after Sync on");
  await clickSync();
  await page.click(chip("1/2"));
  const s = await state(page);
  assert.equal(s.sync, true);
  near(s.time, 1000, 1e-9, "chip press while Sync is off");
  await page.close();
});

test("buttons", async () => {
  const page = await openPage(browser);
  await page.click("summary");
  // [button, key of P, value after one press, pressed states after it]
  const cases = [
    ["#mNormal", "mode", "normal", { "#mNormal": "true", "#mPP": "false" }],
    ["#mPP", "mode", "pp", { "#mNormal": "false", "#mPP": "true" }],
    ["#bypass", "bypass", true, { "#bypass": "true" }],
    ["#bypass", "bypass", false, { "#bypass": "false" }],
    ["#agc", "agc", false, { "#agc": "false" }],
    ["#dryKill", "dryKill", true, { "#dryKill": "true" }],
    ["#satOn", "sat", false, { "#satOn": "false" }],
    ["#stTube", "satType", "tube", { "#stTape": "false", "#stTube": "true", "#stFuzz": "false" }],
    ["#stFuzz", "satType", "fuzz", { "#stTape": "false", "#stTube": "false", "#stFuzz": "true" }],
    ["#stTape", "satType", "tape", { "#stTape": "true", "#stTube": "false", "#stFuzz": "false" }]
  ];
  for (const [sel, key, value, shown] of cases)
  {
    await page.click(sel);
    assert.equal((await state(page))[key], value, sel);
    for (const [other, p] of Object.entries(shown))
      assert.equal(await pressed(page, other), p, `${other} after ${sel}`);
  }

  // Negative toggles the display and keeps it.
  await page.click("#negBtn");
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains("neg")));
  assert.equal(await pressed(page, "#negBtn"), "true");
  assert.equal(await page.evaluate(() => localStorage.getItem("tovomirel.neg")), "1");
  await page.click("#negBtn");
  assert.equal(await page.evaluate(() => localStorage.getItem("tovomirel.neg")), "0");
  await page.close();
});

test("echo-map drag and wheel", async () => {
  const page = await openPage(browser);
  const c = await centreOf(page, "#map");
  await page.mouse.move(c.x - 50, c.y);
  await page.mouse.down();
  assert.equal(await page.locator("#map").evaluate(e => e.style.cursor), "grabbing");
  await page.mouse.move(c.x + 50, c.y + 10, { steps: 7 });
  await page.mouse.up();
  near((await state(page)).time, 250 * Math.exp(0.6), 1e-6, "100 px to the right");
  assert.equal((await state(page)).div, null, "the drag frees a synced time");
  assert.equal(await page.locator("#map").evaluate(e => e.style.cursor), "");

  await page.evaluate(() => knobs.time.set(250, true));
  await page.mouse.wheel(0, -120);
  near((await state(page)).time, 250 * Math.exp(0.05), 1e-6, "one wheel step up");
  await page.mouse.wheel(0, 300);
  near((await state(page)).time, 250, 1e-6, "one wheel step down");

  await page.evaluate(() => knobs.time.set(1900, true));
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x + 200, c.y, { steps: 4 });
  await page.mouse.up();
  assert.equal((await state(page)).time, 2000, "clamped at 2000 ms");
  await page.close();
});
