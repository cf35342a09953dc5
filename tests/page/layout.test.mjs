// The page's face in headless Chromium: both modes, fitting and scaling, the
// More panel and Escape, the editor link at start, the knob face, and
// screenshots of both modes for a look.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { test, frames, startBrowser, openPage, screenshot } from "./browser.mjs";

// Pages whose timers the test runs forward open in `clocked`.
let browser, clocked;
before(async () => { [browser, clocked] = await Promise.all([startBrowser(), startBrowser({ clock: true })]); });
after(async () => { await Promise.all([browser?.close(), clocked?.close()]); });

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

const cssScale = page => page.evaluate(() => parseFloat(document.documentElement.style.getPropertyValue("--s")));
const savedSize = page => page.evaluate(() => localStorage.getItem("tovomirel.size"));
const visible = (page, sel) => page.locator(sel).first().evaluate(e => e.checkVisibility());

// Resizes the view and returns once the page has seen the resize event and
// two frames after it, so that work it defers to a frame is done too.
async function resize(page, width, height)
{
  await page.evaluate(() => { window.__resized = new Promise(r => addEventListener("resize", () => r(), { once: true })); });
  await page.setViewportSize({ width, height });
  await page.evaluate(() => window.__resized);
  await frames(page, 2);
}

const stageBox = page => page.evaluate(() =>
{
  const st = document.getElementById("stage");
  return { transform: st.style.transform, left: parseFloat(st.style.left), top: parseFloat(st.style.top), h: st.offsetHeight };
});

test("plug-in mode talks to the editor at start and hides browser-only controls", async () => {
  const page = await openPage(clocked, { plugin: true });
  // Past the height report at start and the second look 300 ms later.
  await page.clock.runFor(450);
  const link = await page.evaluate(() =>
    ({ sent: window.__JUCE__.backend.sent, listeners: Object.keys(window.__JUCE__.backend.listeners) }));
  assert.deepEqual(link.listeners, ["presetList", "presetLoaded", "state", "meters"]);
  const h = (await stageBox(page)).h;
  assert.deepEqual(link.sent, [["ready", {}], ["fit", { h }]], "ready, then one height report");
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains("in-plugin")));

  await page.click("summary");
  for (const sel of [".foot", ".bpm", "#tap", "#grip"])
    assert.equal(await visible(page, sel), false, sel);
  for (const sel of ["#sync", "#agc", "#dryKill", "#duck", "#k-res"])
    assert.equal(await visible(page, sel), true, sel);
  await page.close();
});

test("browser mode shows its tempo field and grip, never the footer", async () => {
  const page = await openPage(browser);
  await page.click("summary");
  assert.ok(await page.evaluate(() => !window.__JUCE__ && !document.documentElement.classList.contains("in-plugin")));
  for (const [sel, shown] of [[".foot", false], ["#play", false], [".bpm", true], ["#tap", true], ["#grip", true]])
    assert.equal(await visible(page, sel), shown, sel);
  await page.close();
});

test("plug-in fitting centres the stage in the view", async () => {
  const page = await openPage(browser, { plugin: true, width: 900, height: 1000 });
  await page.evaluate(() => { document.getElementById("stage").style.height = "950px"; fitPlugin(); });
  const box = await stageBox(page);
  assert.equal(box.transform, "scale(1.0526)");  // four decimals
  near(box.left, (900 - 750 * 1000 / 950) / 2, 0.01, "left");
  assert.equal(box.top, 0);

  // A wide, short window: height limits, the stage sits in the middle.
  await resize(page, 1500, 475);
  const wide = await stageBox(page);
  near(parseFloat(wide.transform.slice(6)), 0.5, 1e-9, "scale in a wide window");
  near(wide.left, (1500 - 375) / 2, 0.01, "left in a wide window");

  // At the editor's first size the stage fills the window's width.
  await page.evaluate(() => { document.getElementById("stage").style.height = ""; });
  await resize(page, 728, 787);
  const first = await stageBox(page);
  near(parseFloat(first.transform.slice(6)), Math.min(728 / 750, 787 / first.h), 1e-4, "scale at 728 x 787");
  await page.close();
});

test("browser scaling: saved scale, window size, grip and keys", async () => {
  // [saved "tovomirel.size", view width, expected scale]
  const starts = [["2", 800, (800 - 32) / 720], ["0.3", 800, 0.6], ["1.25", 1200, 1.25], ["junk", 800, 1], ["0", 800, 1]];
  for (const [saved, width, expected] of starts)
  {
    const page = await openPage(browser, { width, storage: { "tovomirel.size": saved } });
    near(await cssScale(page), expected, 0.0005, `saved ${saved} in ${width}`);
    assert.equal(await page.locator("#grip").getAttribute("aria-valuenow"), String(Math.round(expected * 100)));
    await page.close();
  }

  const page = await openPage(browser, { width: 800, height: 900, storage: { "tovomirel.size": "1" } });
  assert.equal(await page.locator('.sizes button[data-s="1"]').getAttribute("aria-pressed"), "true");

  // Narrowing shrinks the page; widening again does not enlarge it.
  await resize(page, 600, 900);
  near(await cssScale(page), (600 - 32) / 720, 0.0005, "narrowed");
  await resize(page, 800, 900);
  near(await cssScale(page), (600 - 32) / 720, 0.0005, "widened again");
  assert.equal(await savedSize(page), "1", "window changes save nothing");

  await page.setViewportSize({ width: 1000, height: 900 });
  await page.evaluate(() => setScale(1, false));
  const g = await page.locator("#grip").boundingBox();
  const x = g.x + g.width / 2, y = g.y + g.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 36, y, { steps: 4 });
  near(await cssScale(page), 1.1, 0.0005, "grip 36 px to the right");
  assert.equal(await savedSize(page), "1", "not saved while dragging");
  await page.mouse.up();
  near(parseFloat(await savedSize(page)), 1.1, 1e-9, "saved on release");
  assert.equal(await page.locator("#grip").getAttribute("aria-valuetext"), "110%");

  await page.locator("#grip").dblclick();
  assert.equal(await cssScale(page), 1);
  assert.equal(await savedSize(page), "1");

  for (const [key, expected] of [["ArrowUp", 1.05], ["ArrowRight", 1.1], ["ArrowDown", 1.05], ["ArrowLeft", 1]])
  {
    await page.locator("#grip").press(key);
    near(await cssScale(page), expected, 0.0005, key);
    near(parseFloat(await savedSize(page)), expected, 1e-9, key + " saved");
  }
  await page.close();
});

test("More panel and Escape", async () => {
  for (const plugin of [false, true])
  {
    const page = await openPage(browser, { plugin });
    const heights = () => page.evaluate(() =>
      [document.documentElement.scrollHeight, document.querySelector(".unit").offsetHeight]);
    const closed = await heights();
    const summary = page.locator("summary");
    assert.equal(await summary.evaluate(e => getComputedStyle(e, "::before").content), '"+"');

    await summary.click();
    assert.equal(await summary.evaluate(e => getComputedStyle(e, "::before").content), '"−"');
    assert.deepEqual(await heights(), closed, "opening More keeps the page height");
    await page.click("#psOpen");
    assert.equal(await page.locator("#pwin").isVisible(), true);
    assert.deepEqual(await heights(), closed, "the preset window keeps the page height");

    await page.keyboard.press("Escape");
    assert.equal(await page.locator("#pwin").isVisible(), false, "first Escape: preset window");
    assert.equal(await page.evaluate(() => document.querySelector("details").open), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), "psOpen");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.querySelector("details").open), false, "second Escape: More");

    // Escape in a value field inside More cancels the entry only.
    await summary.click();
    await page.locator("#k-width ~ .kval").dblclick();
    await page.locator(".kin").fill("20");
    await page.locator(".kin").press("Escape");
    assert.equal(await page.evaluate(() => document.querySelector("details").open), true);
    assert.equal(await page.locator("#k-width ~ .kval").textContent(), "100%");

    // The close button closes and focuses the summary.
    await page.click("#moreClose");
    assert.equal(await page.evaluate(() => document.querySelector("details").open), false);
    assert.equal(await page.evaluate(() => document.activeElement.tagName), "SUMMARY");
    await page.close();
  }

  // No height report follows the opening of More in plug-in mode.
  const page = await openPage(clocked, { plugin: true });
  await page.click("summary");
  // Past the panel's opening animation and every timer of the next 450 ms.
  await page.evaluate(() => Promise.all(document.querySelector(".more").getAnimations().map(a => a.finished)));
  await page.clock.runFor(450);
  const fits = await page.evaluate(() => window.__JUCE__.backend.sent.filter(e => e[0] === "fit"));
  assert.equal(fits.length, 1);
  await page.close();
});

test("narrow views", async () => {
  for (const plugin of [false, true])
  {
    const page = await openPage(browser, { plugin, width: 450, height: 800 });
    const size = await page.locator("#k-time").evaluate(e => [e.offsetWidth, e.offsetHeight]);
    assert.deepEqual(size, [210, 210], plugin ? "plug-in" : "browser");
    assert.equal(await page.locator(".pbar").evaluate(e => getComputedStyle(e).marginLeft), "0px");
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true,
                 "no horizontal overflow");
    await page.close();
  }
});

test("reduced motion stops every animation", async () => {
  const page = await openPage(browser);
  const animations = () => page.evaluate(() =>
    [getComputedStyle(document.querySelector(".unit"), "::after").animationName,
     getComputedStyle(document.querySelector("#k-time .halo")).animationName]);
  assert.deepEqual(await animations(), ["track", "mirelglow"]);
  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.deepEqual(await animations(), ["none", "none"]);
  await page.close();
});

test("knob face is a 560 x 560 WebP with alpha", async () => {
  const html = readFileSync(fileURLToPath(new URL("../../editor/web/index.html", import.meta.url)), "utf8");
  const m = html.match(/const FACE = "data:image\/webp;base64,([A-Za-z0-9+/=]+)";/);
  assert.ok(m, "the page carries the face as a data URL");
  const webp = Buffer.from(m[1], "base64");
  assert.equal(webp.toString("latin1", 0, 4), "RIFF");
  assert.equal(webp.toString("latin1", 8, 16), "WEBPVP8X");
  assert.ok(webp[20] & 0x10, "alpha flag");
  assert.equal(webp.readUIntLE(24, 3) + 1, 560);
  assert.equal(webp.readUIntLE(27, 3) + 1, 560);
  const chunks = [];
  for (let pos = 12; pos + 8 <= webp.length;)
  {
    const size = webp.readUInt32LE(pos + 4);
    chunks.push(webp.toString("latin1", pos, pos + 4));
    pos += 8 + size + (size & 1);
  }
  assert.deepEqual(chunks, ["VP8X", "ALPH", "VP8 "]);

  const page = await openPage(browser);
  const decoded = await page.evaluate(async () =>
  {
    const img = new Image();
    img.src = FACE;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = c.height = 560;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return { w: img.naturalWidth, corner: g.getImageData(2, 2, 1, 1).data[3], centre: g.getImageData(280, 280, 1, 1).data[3] };
  });
  assert.deepEqual(decoded, { w: 560, corner: 0, centre: 255 });
  await page.close();
});

test("only the web fonts come from the network", async () => {
  const page = await browser.context.newPage();
  const requests = [];
  page.on("request", r => { if (!/^(file|data):/.test(r.url())) requests.push(r.url()); });
  const { PAGE_URL } = await import("./browser.mjs");
  await page.goto(PAGE_URL);
  await page.evaluate(() => document.fonts.ready);
  assert.equal(requests.length, 1, requests.join(", "));
  const url = new URL(requests[0]);
  assert.equal(url.protocol, "https:");
  assert.deepEqual(url.searchParams.getAll("family"), ["Hanken Grotesk:wght@400;500;600", "VT323"]);
  assert.equal(url.searchParams.get("display"), "swap");
  await page.close();
});

test("screenshots of both modes", async () => {
  // Plug-in windows keep the page's aspect; browser views are any size.
  const shots = [
    ["plugin-728x787", { plugin: true, width: 728, height: 787 }],
    ["browser-728x787", { width: 728, height: 787 }],
    ["plugin-450", { plugin: true, width: 450, height: 487 }],
    ["browser-450", { width: 450, height: 900 }]
  ];
  for (const [name, options] of shots)
  {
    const page = await openPage(browser, options);
    // Fitted to its height in plug-in mode, and drawn.
    if (options.plugin)
      await page.waitForFunction(() => window.__JUCE__.backend.sent.some(([id]) => id === "fit"));
    await frames(page, 2);
    await screenshot(page, name);
    await page.click("summary");
    await screenshot(page, name + "-more");
    await page.close();
  }
});
