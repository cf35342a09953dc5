// The page's link with the editor (a recording stand-in for it) and its
// presets: what is sent when, how "state" and "meters" are applied, factory
// and user presets, the preset window and the browser-mode import.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { test, frames, startBrowser, openPage } from "./browser.mjs";

// Pages whose timers the test runs forward open in `clocked`.
let browser, clocked;
before(async () => { [browser, clocked] = await Promise.all([startBrowser(), startBrowser({ clock: true })]); });
after(async () => { await Promise.all([browser?.close(), clocked?.close()]); });

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

// A "state" as the editor sends it: all 21 keys.
const STATE = {
  time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, duck: 0,
  mode: "pp", sat: true, satType: "tape", agc: true, dryKill: false, bypass: false, sync: true, div: "1/8",
  bpm: 120, tint: 0, neg: false
};

// Everything the page sent since the last call.
async function takeSent(page)
{
  await frames(page);
  return page.evaluate(() => window.__JUCE__.backend.sent.splice(0));
}
const paramsOf = sent => sent.filter(([id]) => id === "params").map(([, p]) => p);

const deliver = (page, id, payload) => page.evaluate(([i, p]) => window.__JUCE__.backend.deliver(i, p), [id, payload]);
const state = page => page.evaluate(() => Object.assign({}, P));
const pressed = (page, sel) => page.locator(sel).getAttribute("aria-pressed");
const chipsPressed = page => page.evaluate(() => [...document.querySelectorAll("#divs button")]
  .filter(b => b.getAttribute("aria-pressed") === "true").map(b => b.dataset.div));
const options = page => page.evaluate(() => [...document.querySelectorAll("#preset option")].map(o => o.value));

// A plug-in page that has had its first "state".
async function linkedPage(overrides = {}, on = browser)
{
  const page = await openPage(on, { plugin: true });
  await deliver(page, "state", Object.assign({}, STATE, overrides));
  await takeSent(page);
  return page;
}

test("nothing goes to the editor before the first state, and a state is never echoed", async () => {
  const page = await openPage(clocked, { plugin: true });
  await page.clock.runFor(400);    // past the height reports at start
  await takeSent(page);

  // Local changes before any state stay local.
  await page.evaluate(() => { knobs.mix.set(0.7); document.getElementById("bypass").click(); });
  assert.deepEqual(await takeSent(page), []);

  // The first state overwrites them and sends nothing back.
  await deliver(page, "state", Object.assign({}, STATE, { mix: 0.25, fb: 0.5, width: 0.6, satType: "fuzz", mode: "normal", div: "1/4T", bpm: 90 }));
  assert.deepEqual(await takeSent(page), []);
  const p = await state(page);
  assert.equal(p.mix, 0.25);
  assert.equal(p.bypass, false);
  assert.equal(p.satType, "fuzz");
  assert.equal(p.bpm, 90);
  near(p.time, 60 / 90 * (2 / 3) * 1000, 1e-9, "synced time from the state's tempo");
  assert.equal(await page.evaluate(() => [APPLYING, GOT_STATE].join()), "false,true");

  // The next local change sends one full snapshot that carries the applied values.
  await page.evaluate(() => { knobs.drive.set(0.3); knobs.drive.set(0.4); knobs.drive.set(0.5); });
  const sent = await takeSent(page);
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0], ["params", {
    time: p.time, fb: 0.5, hp: 120, lp: 6000, res: 0, drive: 0.5, wob: 0.2, mix: 0.25, width: 0.6, duck: 0,
    mode: "normal", sat: true, satType: "fuzz", agc: true, dryKill: false, bypass: false, sync: true, div: "1/4T"
  }]);
  await page.close();
});

test("applying state: sync, divisions, tempo, switches and odd values", async () => {
  const page = await linkedPage();

  // Sync off clears the division even though the state names one.
  await deliver(page, "state", Object.assign({}, STATE, { sync: false, div: "1/4", time: 400 }));
  let p = await state(page);
  assert.equal(p.sync, false);
  assert.equal(p.div, null);
  assert.equal(p.time, 400);
  assert.deepEqual(await chipsPressed(page), []);
  await page.evaluate(() => document.getElementById("sync").click());
  assert.equal((await state(page)).div, "1/8", "pressing Sync afterwards picks 1/8");
  await takeSent(page);

  // Tempo: rounded; 0 ignored; absent switches count as off; unknown names fall back.
  const cases = [
    [{ bpm: 127.6 }, { bpm: 128 }],
    [{ bpm: 0 }, { bpm: 128 }],
    [{ satType: "", mode: "PP" }, { satType: "tape", mode: "pp" }],
    [{ satType: "tube", mode: "normal" }, { satType: "tube", mode: "normal" }],
    [{ sat: undefined, agc: undefined, dryKill: true, bypass: true }, { sat: false, agc: false, dryKill: true, bypass: true }],
    [{ time: 5000, sync: false }, { time: 2000 }],
    [{ duck: 0.35 }, { duck: 0.35 }]
  ];
  let last = Object.assign({}, STATE);
  for (const [change, expected] of cases)
  {
    last = Object.assign({}, last, change);
    await deliver(page, "state", JSON.parse(JSON.stringify(last)));
    p = await state(page);
    for (const [k, v] of Object.entries(expected))
      assert.equal(p[k], v, `${JSON.stringify(change)}: ${k}`);
  }
  assert.equal(await pressed(page, "#satOn"), "false");
  assert.equal(await pressed(page, "#bypass"), "true");
  assert.equal(await page.locator("#duckVal").textContent(), "35%");

  // Tint and negative come with every state; the tint is clamped.
  await deliver(page, "state", Object.assign({}, STATE, { tint: 1.7, neg: true }));
  assert.equal(await page.evaluate(() => TINT), 1);
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains("neg")));
  await deliver(page, "state", Object.assign({}, STATE, { tint: 0.25, neg: false }));
  assert.equal(await page.evaluate(() => TINT), 0.25);
  assert.equal(await pressed(page, "#negBtn"), "false");
  assert.deepEqual(await takeSent(page), [], "applying states sends nothing, not even \"ui\"");

  // A state that throws half-way still leaves the link open.
  await page.evaluate(() => window.__JUCE__.backend.deliver("state", { get time() { throw new Error("bad"); } })).catch(() => {});
  assert.equal(await page.evaluate(() => APPLYING), false);
  await page.close();
});

test("meters follow the host tempo silently", async () => {
  const page = await linkedPage();
  await deliver(page, "meters", { l: 0.5, r: 0.4, gr: -3, playing: true, time: 12, bpm: 140.4 });
  let p = await state(page);
  assert.equal(p.bpm, 140);
  near(p.time, 60 / 140 * 0.5 * 1000, 1e-9, "synced time");
  assert.equal(await page.locator("#rTime").textContent(), "1/8 · 214 ms");
  await deliver(page, "meters", { l: 0, r: 0, gr: 0, playing: false, time: 0, bpm: 0 });
  assert.equal((await state(page)).bpm, 140, "a tempo of 0 is ignored");
  assert.deepEqual(await takeSent(page), []);
  await page.close();
});

test("turning Time by hand while synced sends free time", async () => {
  const page = await linkedPage({ div: "1/4" });
  await page.evaluate(() => knobs.time.set(333));
  const [params] = paramsOf(await takeSent(page));
  assert.equal(params.sync, false);
  assert.equal(params.div, "");
  assert.equal(params.time, 333);
  assert.equal(await pressed(page, "#sync"), "true", "Sync stays pressed on the page");
  assert.deepEqual(await chipsPressed(page), []);
  await page.close();
});

test("factory presets", async () => {
  const page = await linkedPage({ bypass: true, dryKill: true, mix: 0.9, fb: 0.8, agc: false, duck: 0.5, bpm: 100 });

  // Exactly one snapshot for all the changes of a load.
  await page.selectOption("#preset", "Dub Room");
  let sent = paramsOf(await takeSent(page));
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0], {
    time: 60 / 100 * 1.5 * 1000, fb: 0.13, hp: 260, lp: 2200, res: 6, drive: 0.6, wob: 0.35, mix: 0.5, width: 1,
    duck: 0, mode: "pp", sat: true, satType: "tube", agc: true, dryKill: true, bypass: false, sync: true, div: "1/4D"
  });

  // Vastrel: every default but the tempo and Kill dry; Bypass off.
  await page.evaluate(() => loadPreset("Vastrel"));
  const p = await state(page);
  const expected = Object.assign({}, await page.evaluate(() => DEF), { bpm: 100, dryKill: true, time: 60 / 100 * 0.5 * 1000 });
  assert.deepEqual(p, expected);
  assert.equal(await pressed(page, "#bypass"), "false");
  assert.equal(await pressed(page, "#dryKill"), "true");
  assert.equal(await pressed(page, "#agc"), "true");
  await takeSent(page);

  // Slapback 57: free, 95 ms, the 1/8 chip shown dimmed.
  await page.evaluate(() => loadPreset("Slapback 57"));
  assert.equal((await state(page)).time, 95);
  assert.equal(await pressed(page, "#sync"), "false");
  assert.deepEqual(await chipsPressed(page), ["1/8"]);
  assert.ok(await page.evaluate(() => document.getElementById("divs").classList.contains("off")));
  sent = paramsOf(await takeSent(page));
  assert.equal(sent.length, 1);
  assert.equal(sent[0].sync, false);
  assert.equal(sent[0].div, "1/8");
  assert.equal(sent[0].mode, "normal");

  // Clean Digital turns saturation off; an unknown name does nothing.
  await page.evaluate(() => loadPreset("Clean Digital"));
  assert.equal(await pressed(page, "#satOn"), "false");
  await takeSent(page);
  await page.evaluate(() => { loadPreset("Nothing"); loadPreset("u:Nothing"); loadPreset("constructor"); });
  assert.deepEqual(await takeSent(page), []);
  await page.close();
});

// Opens the preset window, types a name and saves.
async function saveAs(page, name)
{
  if (await page.locator("#pwin").isHidden())
    await page.click("#psOpen");
  await page.evaluate(n => { document.getElementById("pwName").value = n; }, name);
  await page.click("#pwSave");
  return page.locator("#pwNote").textContent();
}

test("saving user presets: names, free time, replacing", async () => {
  const page = await linkedPage();

  // Free time: Sync on without a division is stored as div null.
  await page.evaluate(() => knobs.time.set(410));
  await takeSent(page);
  assert.equal(await saveAs(page, "  My/Preset  "), "Saved MyPreset");
  let sent = await takeSent(page);
  assert.equal(sent.length, 1);
  const [id, { name, data }] = sent[0];
  assert.equal(id, "presetSave");
  assert.equal(name, "MyPreset");
  assert.deepEqual(Object.keys(data), ["agc", "mode", "time", "fb", "hp", "lp", "res", "sat", "satType", "drive",
                                       "wob", "mix", "width", "duck", "sync", "bpm", "div", "dryKill"]);
  assert.equal(data.sync, true);
  assert.equal(data.div, null);
  assert.equal(await page.inputValue("#preset"), "u:MyPreset", "selected, not loaded");
  assert.equal(await page.evaluate(() => localStorage.getItem("tovomirel.userPresets")), null, "plug-in mode keeps no local copy");

  // Names that clean to nothing, and the 40-character cut.
  for (const bad of ["???", "  ", "/:*"])
  {
    assert.equal(await saveAs(page, bad), "Type a name first");
    assert.deepEqual(await takeSent(page), []);
  }
  const long = "abcdefghij".repeat(4) + "K";
  assert.equal(await saveAs(page, long), "Saved " + long.slice(0, 40));

  // Numbers are stored to four decimals; the same name replaces silently.
  await page.evaluate(() => knobs.fb.set(0.123456));
  await saveAs(page, "MyPreset");
  sent = (await takeSent(page)).filter(([i]) => i === "presetSave");
  assert.equal(sent.at(-1)[1].data.fb, 0.1235);
  assert.deepEqual(await options(page), ["Vastrel", "Dub Room", "Slapback 57", "Glass Tennis", "Burnt Tape", "Runaway",
                                         "Clean Digital", "u:" + long.slice(0, 40), "u:MyPreset"]);

  // Loading the free-time preset: Sync pressed, no chip, sent as Sync off.
  await page.evaluate(() => loadPreset("Glass Tennis"));
  await takeSent(page);
  await page.evaluate(() => loadPreset("u:MyPreset"));
  assert.equal(await pressed(page, "#sync"), "true");
  assert.deepEqual(await chipsPressed(page), []);
  const [params] = paramsOf(await takeSent(page));
  assert.equal(params.sync, false);
  assert.equal(params.div, "");
  assert.equal(params.time, 410);
  await page.close();
});

test("preset window list, loading from it and deleting with confirmation", async () => {
  const page = await linkedPage({}, clocked);
  await deliver(page, "presetList", { items: [
    { name: "Zed", data: { mix: 0.2 } }, { name: "alpha", data: { mix: 0.6, time: 500, sync: false } },
    { name: "", data: { mix: 1 } }, { name: "NoData" }, { name: "Zed", data: { mix: 0.3 } }
  ] });
  assert.deepEqual((await options(page)).slice(7), ["u:alpha", "u:Zed"], "sorted, the later of two wins, unusable items skipped");

  await page.click("#psOpen");
  const rows = () => page.evaluate(() => [...document.querySelectorAll("#pwList > *")]
    .map(e => (e.classList.contains("on") ? "*" : "") + e.textContent));
  assert.deepEqual(await rows(), ["Factory", "*Vastrel", "Dub Room", "Slapback 57", "Glass Tennis", "Burnt Tape", "Runaway",
                                  "Clean Digital", "My presets", "alpha✕", "Zed✕"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "pwName");

  await page.click("#pwList .prow:nth-last-child(1) .ppick");
  assert.equal(await page.locator("#pwNote").textContent(), "Loaded Zed");
  assert.equal(await page.inputValue("#pwName"), "Zed");
  assert.equal((await state(page)).mix, 0.3);
  assert.equal(await page.locator("#pwList .prow.on").textContent(), "Zed✕");
  await takeSent(page);

  // First press arms; after 2.5 s it disarms again. The page's time moves
  // only when the test runs it, so that a busy machine cannot disarm the
  // button between two presses.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 10000);
  const del = page.locator("#pwList .prow:nth-last-child(2) .pdel");
  assert.equal(await del.getAttribute("aria-label"), "Delete alpha");
  await del.click();
  assert.equal(await del.textContent(), "Delete?");
  await page.clock.runFor(2500);
  assert.equal(await del.textContent(), "✕");

  // Armed, then pressed again: deleted. Disarming sent nothing.
  await del.click();
  await del.click();
  await page.clock.resume();
  assert.deepEqual(await takeSent(page), [["presetDelete", { name: "alpha" }]]);
  assert.equal(await page.locator("#pwNote").textContent(), "Deleted alpha");
  assert.deepEqual((await options(page)).slice(7), ["u:Zed"]);
  assert.equal(await page.inputValue("#preset"), "u:Zed", "the selection survives");

  // The editor's list without items: My presets empties, the first entry is selected, nothing loads.
  await deliver(page, "presetList", { items: [] });
  assert.equal(await page.inputValue("#preset"), "Vastrel");
  assert.equal((await state(page)).mix, 0.3);
  assert.deepEqual(await takeSent(page), []);
  assert.equal(await page.locator("#pwList .prow").count(), 8, "an open window is not rendered again");
  await page.click("#pwClose");
  await page.click("#psOpen");
  assert.equal(await page.locator("#pwList .pempty").textContent(), "Nothing saved yet. Name the current sound below and press Save.");

  // "Load preset file…" asks the editor; its answer is stored, selected and loaded.
  await page.click("#pwLoad");
  assert.deepEqual(await takeSent(page), [["presetLoad", {}]]);
  await deliver(page, "presetList", { items: [{ name: "Imported", data: { mix: 0.77 } }] });
  await deliver(page, "presetLoaded", { name: "Imported", data: { mix: 0.77 } });
  await deliver(page, "presetLoaded", { name: "", data: { mix: 0.1 } });
  assert.equal(await page.inputValue("#preset"), "u:Imported");
  assert.equal((await state(page)).mix, 0.77);
  assert.equal(await page.locator("#pwNote").textContent(), "Loaded Imported");
  assert.equal(paramsOf(await takeSent(page)).length, 1);

  // Escape closes the window and gives the focus back to the button.
  await page.keyboard.press("Escape");
  assert.ok(await page.locator("#pwin").isHidden());
  assert.equal(await page.evaluate(() => document.activeElement.id), "psOpen");
  await page.close();
});

test("preset arrows wrap over both groups", async () => {
  const page = await linkedPage();
  const selected = () => page.inputValue("#preset");
  await page.click("#psPrev");
  assert.equal(await selected(), "Clean Digital");
  assert.equal((await state(page)).satType, "tape");
  assert.equal(await pressed(page, "#satOn"), "false", "and loaded");
  await page.click("#psNext");
  assert.equal(await selected(), "Vastrel");
  await page.click("#psNext");
  assert.equal(await selected(), "Dub Room");

  await deliver(page, "presetList", { items: [{ name: "b", data: {} }, { name: "a", data: {} }] });
  await page.selectOption("#preset", "Vastrel");
  await page.click("#psPrev");
  assert.equal(await selected(), "u:b");
  await page.click("#psNext");
  assert.equal(await selected(), "Vastrel");
  await page.close();
});

test("browser mode keeps user presets in local storage and imports files", async () => {
  const page = await openPage(browser, { storage: { "tovomirel.userPresets": JSON.stringify({ Old: { mix: 0.1 } }) } });
  assert.deepEqual((await options(page)).slice(7), ["u:Old"]);
  await page.click("#psOpen");

  // Dub.tovomirel holds the data itself; the second file wraps it in "data".
  const files = [
    ["Dub.tovomirel", { mode: "normal", mix: 0.66, div: "1/4" }, "Dub", 0.66],
    ["Wrapped.JSON", { name: "x", data: { mix: 0.55 } }, "Wrapped", 0.55]
  ];
  for (const [file, content, name, mix] of files)
  {
    await page.setInputFiles("#psFile", { name: file, mimeType: "application/json", buffer: Buffer.from(JSON.stringify(content)) });
    await page.waitForFunction(n => document.getElementById("pwNote").textContent === "Loaded " + n, file);
    assert.equal(await page.inputValue("#preset"), "u:" + name);
    assert.equal((await state(page)).mix, mix);
    assert.equal(await page.inputValue("#psFile"), "", "the input is cleared for the next choice");
  }
  await page.setInputFiles("#psFile", { name: "bad.json", mimeType: "application/json", buffer: Buffer.from("{ not json") });
  await page.waitForFunction(() => document.getElementById("pwNote").textContent === "That file is not a preset");

  await saveAs(page, "Mine");
  await page.locator("#pwList .prow", { hasText: "Old" }).locator(".pdel").click();
  await page.locator("#pwList .prow", { hasText: "Old" }).locator(".pdel").click();
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("tovomirel.userPresets")));
  assert.deepEqual(Object.keys(stored).sort(), ["Dub", "Mine", "Wrapped"]);
  assert.equal(stored.Dub.mix, 0.66);
  assert.equal(stored.Mine.mix, 0.55);
  await page.close();
});

test("a long preset name or a wider status never widens the panel", async () => {
  const page = await linkedPage();
  const overflow = () => page.evaluate(() => { const u = document.querySelector(".unit"); return u.scrollWidth - u.clientWidth; });
  assert.equal(await overflow(), 0);
  const name = "A preset name of forty characters, long!";
  await deliver(page, "presetList", { items: [{ name, data: {} }] });
  await page.selectOption("#preset", "u:" + name);
  await deliver(page, "meters", { l: 0, r: 0, gr: 0, playing: false, time: 3723.9, bpm: 120 });
  await page.click("#bypass");
  await page.evaluate(() => osdTick());
  assert.equal(await page.locator("#osdL").innerText(), "▮▮ PAUSE");
  assert.equal(await overflow(), 0);
  await page.close();
});
