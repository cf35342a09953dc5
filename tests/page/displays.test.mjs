// The page's displays: the repeats model and its read-out, the level meters
// and echo limit, the on-screen display row, the filter curve's dots, the
// tint and the negative display.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { test, frames, startBrowser, openPage, screenshot } from "./browser.mjs";

// Pages whose timers the test runs forward open in `clocked`.
let browser, clocked;
before(async () => { [browser, clocked] = await Promise.all([startBrowser(), startBrowser({ clock: true })]); });
after(async () => { await Promise.all([browser?.close(), clocked?.close()]); });

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

const deliver = (page, id, payload) => page.evaluate(([i, p]) => window.__JUCE__.backend.deliver(i, p), [id, payload]);
const takeSent = async page => { await frames(page); return page.evaluate(() => window.__JUCE__.backend.sent.splice(0)); };
const text = (page, sel) => page.locator(sel).textContent();
const readout = page => page.evaluate(() => ["rMode", "rTime", "rRep", "rTail"].map(id => document.getElementById(id).textContent));

test("repeats model and read-out", async () => {
  const page = await openPage(browser);

  // Defaults: three repeats, left, right, left.
  const taps = await page.evaluate(() => taps_());
  assert.deepEqual(taps.map(t => [t.t, t.side]), [[0.25, "L"], [0.5, "R"], [0.75, "L"]]);
  near(taps[0].a, 1, 0, "first level");
  near(taps[1].a, 0.117, 0.001, "second level");
  near(taps[2].a, 0.0136, 0.0002, "third level");
  assert.deepEqual(await readout(page), ["PING-PONG", "1/8 · 250 ms", "3", "0.8 s"]);
  assert.equal(await page.evaluate(() => mapSpan(taps_())), 2);

  // [settings, repeats, read-out, span]
  const cases = [
    [{ fb: 0.9, hp: 20, lp: 18000 }, 53, ["PING-PONG", "1/8 · 250 ms", "53", "13.3 s"], 4],
    [{ mode: "normal", sync: false, div: null, time: 1000, fb: 0.6 }, 9, ["NORMAL", "1.00 s", "9", "9.0 s"], 9.72],
    [{ fb: 0.99 }, 48, ["PING-PONG", "1/8 · 250 ms", "∞", "endless"], 4],
    [{ fb: 1.1, sat: false, agc: true }, 64, ["PING-PONG", "1/8 · 250 ms", "∞", "endless"], 4],
    [{ fb: 1.1, sat: false, agc: false, hp: 20, lp: 18000 }, 64, ["PING-PONG", "1/8 · 250 ms", "64", "16.0 s"], 4],
    [{ sync: true, div: null, time: 1500 }, 3, ["PING-PONG", "1.50 s", "3", "4.5 s"], 4.86]
  ];
  for (const [settings, count, texts, span] of cases)
  {
    const got = await page.evaluate(s =>
    {
      Object.assign(P, DEF, s);
      readouts();
      const t = taps_();
      return { count: t.length, span: mapSpan(t), sides: [...new Set(t.map(x => x.side))], max: Math.max(...t.map(x => x.a)) };
    }, settings);
    const what = JSON.stringify(settings);
    assert.equal(got.count, count, what);
    assert.deepEqual(await readout(page), texts, what);
    near(got.span, span, 1e-9, what + " span");
    assert.ok(got.max <= 1, what + " levels stay at most 1");
    assert.deepEqual(got.sides, settings.mode === "normal" ? ["B"] : ["L", "R"], what);
  }
  await page.close();
});

// The colour of one pixel of the echo map, at CSS coordinates from its right
// and bottom edges.
const mapPixel = (page, fromRight, fromBottom) => page.evaluate(([dx, dy]) =>
{
  const c = document.getElementById("map");
  const k = c.width / c.clientWidth;
  const d = c.getContext("2d").getImageData(Math.round((c.clientWidth - dx) * k), Math.round((c.clientHeight - dy) * k), 1, 1).data;
  return d[3] === 255 ? [d[0], d[1], d[2]] : [d[0], d[1], d[2], d[3], c.width, c.height, c.clientWidth, c.clientHeight];
}, [fromRight, fromBottom]);

// Delivers meter levels and waits until the map has painted them: the page
// holds the meters back in frames where the Time knob's pulse steps, which
// on a busy machine may be several frames in a row.
async function showMeters(page, meters)
{
  const before = await page.evaluate(() => metersShown);
  await deliver(page, "meters", meters);
  await page.waitForFunction(b => metersShown !== null && metersShown !== b, before);
}

test("meters, echo limit and the display row in plug-in mode", async () => {
  const page = await openPage(clocked, { plugin: true });
  const WARN = [255, 61, 127], INK = [201, 201, 201], GRID = [42, 20, 80];
  // Just above the bottom of the plot (bottom = H - 14), left and right bars.
  const cases = [[0.9, WARN], [0.85, INK], [0.00398, GRID], [0, GRID], [1, WARN]];
  for (const [peak, colour] of cases)
  {
    await showMeters(page, { l: peak, r: 0.5, gr: 0, playing: false, time: 0, bpm: 120 });
    assert.deepEqual(await mapPixel(page, 14, 15), colour, `left peak ${peak}`);
    assert.deepEqual(await mapPixel(page, 6, 15), INK, "right peak 0.5");
  }
  // A half-scale level (-24 dBFS) fills half the bar.
  await showMeters(page, { l: Math.pow(10, -24 / 20), r: 0, gr: 0, playing: false, time: 0, bpm: 120 });
  const H = await page.evaluate(() => document.getElementById("map").clientHeight);
  assert.deepEqual(await mapPixel(page, 14, 14 + (H - 20) * 0.4), INK);
  assert.deepEqual(await mapPixel(page, 14, 14 + (H - 20) * 0.6), GRID);

  // [gain reduction, text, bar width], shown in the More panel
  await page.click("summary");
  const grCases = [[-0.04, "0.0 dB", "0.222222%"], [-20, "-20.0 dB", "100%"], [-9, "-9.0 dB", "50%"], [undefined, "0.0 dB", "0%"], [-0.06, "-0.1 dB", ""]];
  for (const [gr, shown, width] of grCases)
  {
    await deliver(page, "meters", { l: 0, r: 0, gr, playing: false, time: 0, bpm: 120 });
    await frames(page, 2);
    assert.equal(await text(page, "#grVal"), shown, `gr ${gr}`);
    if (width)
      assert.equal(await page.evaluate(() => document.getElementById("grBar").style.width), width, `gr ${gr}`);
  }

  // [time, playing, bypass, status, position]
  const osdCases = [
    [3723.9, false, false, "■ STOP", "SP 1:02:03"],
    [-5, true, false, "▶ PLAY", "SP 0:00:00"],
    [36000 + 59, true, true, "▶ PLAY", "SP 10:00:59"],
    [undefined, false, true, "▮▮ PAUSE", "SP 0:00:00"]
  ];
  for (const [time, playing, bypass, status, position] of osdCases)
  {
    await deliver(page, "meters", { l: 0, r: 0, gr: 0, playing, time, bpm: 120 });
    await page.evaluate(b => { P.bypass = b; osdTick(); }, bypass);
    assert.equal(await page.locator("#osdL").innerText(), status, `status at ${time}`);
    assert.equal((await text(page, "#osdR")).replace(/\s+/g, " "), position, `position ${time}`);
  }
  assert.equal(await page.locator("#osdL .blink").textContent(), "▮▮");
  assert.equal(await page.locator("#osdL").evaluate(e => e.innerHTML), '<span class="blink">▮▮</span> PAUSE');

  // An unchanged status keeps its element, so the blink never restarts.
  await page.evaluate(() => { window.__bars = document.querySelector("#osdL .blink"); });
  await page.clock.runFor(600);    // two ticks of the display row
  assert.ok(await page.evaluate(() => document.querySelector("#osdL .blink") === window.__bars));
  await page.close();
});

// Each frame in which anything changes costs WebKit a repaint, so while the
// tracking band moves the meters are painted in its frames, and while it
// stands still in any frame.
test("meters are painted in the tracking band's frames while it moves", async () => {
  const page = await openPage(browser, { plugin: true });
  // [band moving in this and the last frame, band moved, meters painted] for
  // 90 frames from a point in the band's cycle, with new levels each frame.
  // The band is put back to that point whenever it leaves its phase, so that
  // slow frames on a busy machine still give 90 of them.
  const record = from => page.evaluate(from => new Promise(done =>
  {
    const band = document.getAnimations().find(a => a.animationName === "track");
    const moving = () => band.currentTime % 9000 >= 0.7 * 9000;
    const position = () => getComputedStyle(document.querySelector(".unit"), "::after").transform;
    band.currentTime = from;
    const phase = moving();
    // The frame's painting is wrapped, not drawMap: a frame asked before the
    // wrapper was in place still calls the drawMap it was asked with.
    const paint = paintChanges, log = [];
    let level = 0.1, last = [moving(), position()];
    // New levels arrive between frames, as the editor's do.
    const levels = () => window.__JUCE__.backend.deliver("meters", { l: level = level > 0.9 ? 0.1 : level + 0.01, r: 0.5, gr: 0, playing: false, time: 0, bpm: 120 });
    window.paintChanges = () =>
    {
      const before = metersShown;
      const waiting = paint();
      const now = [moving(), position()];
      log.push([now[0] && last[0], now[1] !== last[1], metersShown !== before]);
      last = now;
      if (log.length === 90)
      {
        window.paintChanges = paint;
        done(log);
      }
      else
      {
        if (now[0] !== phase)
          band.currentTime = from;
        levels();
      }
      return waiting;
    };
    levels();
  }), from);

  const moving = (await record(0.7 * 9000 + 50)).filter(([m]) => m);
  assert.ok(moving.length >= 10, `only ${moving.length} frames while the band moved`);
  // At a step's edge the script's reading of the band's time and the step the
  // browser shows may differ by a frame: a busy machine showed 0 or 1 such
  // paint in 40. Without the rule about half of them would be.
  const painted = moving.filter(([, , p]) => p), alone = painted.filter(([, moved]) => !moved);
  assert.ok(alone.length <= painted.length / 8, `${alone.length} of ${painted.length} meter paints in frames of their own`);
  assert.ok(painted.length >= moving.length / 4, "meters kept up with the band");

  const still = (await record(1000)).filter(([m]) => !m);
  assert.ok(still.filter(([, , painted]) => painted).length >= 0.75 * still.length, "meters kept up while the band stood still");
  await page.close();
});

// WebKit works through every display frame for which a callback is asked,
// so a page with nothing new to paint asks for none.
test("the echo map asks for frames only while something waits to be painted", async () => {
  const page = await openPage(browser, { plugin: true });
  await showMeters(page, { l: 0.5, r: 0.5, gr: 0, playing: false, time: 0, bpm: 120 });
  await page.evaluate(() =>
  {
    const paint = paintChanges;
    window.__frames = 0;
    window.paintChanges = () => { window.__frames++; return paint(); };
  });
  // The page's own start-up (a stored preset, the fit) may still wake the
  // map once or twice; what matters is that its frames stop.
  const settles = async () =>
  {
    for (const deadline = Date.now() + 30000; Date.now() < deadline;)
    {
      await page.evaluate(() => { window.__frames = 0; });
      await frames(page, 20);
      if (await page.evaluate(() => window.__frames) === 0)
        return true;
    }
    return false;
  };

  assert.ok(await settles(), "frames still asked with nothing to paint");

  // A change wakes the map, which paints it and goes back to sleep.
  const wakers = [
    ["new levels", () => window.__JUCE__.backend.deliver("meters", { l: 0.25, r: 0.5, gr: 0, playing: false, time: 0, bpm: 120 })],
    ["a parameter", () => window.__JUCE__.backend.deliver("state", { time: 400 })],
    ["the tint", () => setTint(0.3, false)],
    ["a resize", null]
  ];
  for (const [what, wake] of wakers)
  {
    const before = await page.evaluate(() => [mapShown, metersShown]);
    if (wake)
      await page.evaluate(wake);
    else
      await page.setViewportSize({ width: 1092, height: 1180 });
    await page.waitForFunction(b => mapShown !== b[0] || metersShown !== b[1], before)
      .catch(() => assert.fail(`${what} was not painted`));
    assert.ok(await settles(), `frames still asked after ${what} was painted`);
  }
  await page.close();
});

test("filter curve dots keep the cutoffs apart", async () => {
  const page = await openPage(browser);
  await page.click("summary");
  await frames(page);
  const box = await page.locator("#fcurve").boundingBox();
  const xOf = f => box.x + Math.log(f / 20) / Math.log(1000) * box.width;
  const y = box.y + box.height / 2;
  const P = () => page.evaluate(() => ({ hp: P.hp, lp: P.lp }));

  // The low cut dragged far right stops at 0.8 x the high cut.
  await page.evaluate(() => { knobs.hp.set(120, true); knobs.lp.set(1000, true); drawFilter(); });
  await page.mouse.move(xOf(130), y);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => FDRAG), "hp");
  await page.mouse.move(box.x + box.width - 2, y, { steps: 4 });
  near((await P()).hp, 800, 1e-9, "low cut");
  await page.mouse.up();
  assert.equal(await page.evaluate(() => FDRAG), null);

  // The high cut dragged far left stops at 1.25 x the low cut.
  await page.evaluate(() => { knobs.hp.set(500, true); knobs.lp.set(6000, true); drawFilter(); });
  await page.mouse.move(xOf(5000), y);
  await page.mouse.down();
  await page.mouse.move(box.x + 2, y, { steps: 4 });
  await page.mouse.up();
  near((await P()).lp, 625, 1e-9, "high cut");
  assert.equal((await P()).hp, 500);
  assert.equal(await page.evaluate(() => TINT), 0, "no tint drag started");

  // A double-click resets the nearer dot only.
  await page.evaluate(() => { knobs.hp.set(300, true); knobs.lp.set(9000, true); drawFilter(); });
  await page.mouse.dblclick(xOf(7000), y);
  assert.deepEqual(await P(), { hp: 300, lp: 6000 });
  await page.mouse.dblclick(xOf(200), y);
  assert.deepEqual(await P(), { hp: 120, lp: 6000 });

  // The drawn curve reaches the canvas: the fill under it is not blank.
  const painted = await page.evaluate(() =>
  {
    const c = document.getElementById("fcurve");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4)
      n += d[i] > 0;
    return n / (c.width * c.height);
  });
  assert.ok(painted > 0.3, `painted share ${painted}`);
  await page.close();
});

test("tint: drag, wheel, clamping and what it reports", async () => {
  const page = await openPage(clocked, { plugin: true });
  await page.clock.runFor(400);    // past the height reports at start
  await takeSent(page);
  const tint = () => page.evaluate(() => TINT);
  const vars = () => page.evaluate(() => [getComputedStyle(document.documentElement).getPropertyValue("--pg1").trim(),
                                          document.querySelector(".unit").style.getPropertyValue("--bg2")]);

  await page.evaluate(() => setTint(0.5, false));
  assert.deepEqual(await vars(), ["rgb(143,127,155)", "rgb(77,33,78)"]);
  await page.evaluate(() => setTint(-3, false));
  assert.deepEqual(await vars(), ["rgb(30,10,61)", "rgb(26,10,51)"]);

  // Empty space: the header's gap between the brand and its buttons.
  const brand = await page.locator(".brand").boundingBox();
  const x0 = brand.x + brand.width + 20, y0 = brand.y + brand.height / 2;
  const drag = async (dx, dy) =>
  {
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    await page.mouse.move(x0 + dx, y0 + dy, { steps: 5 });
    await page.mouse.up();
  };
  const S = await page.evaluate(() => SCALE);
  await drag(80 * S, -80 * S);
  near(await tint(), 0.5, 1e-6, "160 page pixels right and up");
  let sent = await takeSent(page);
  assert.equal(sent.length, 1);
  assert.equal(sent[0][0], "ui");
  near(sent[0][1].tint, 0.5, 1e-6, "reported tint");
  assert.equal(await page.evaluate(() => localStorage.getItem("tovomirel.tint")), String(await tint()));

  await drag(2000, -2000);
  assert.equal(await tint(), 1);
  await drag(-3000, 0);
  assert.equal(await tint(), 0);
  await takeSent(page);

  // A click without movement still saves and reports.
  await page.evaluate(() => setTint(0.3, false));
  await page.mouse.click(x0, y0);
  assert.deepEqual(await takeSent(page), [["ui", { tint: 0.3 }]]);

  // Presses on controls, the echo map, knobs or the More panel start no tint drag.
  for (const sel of ["#map", "#k-fb", "#bypass", "summary", ".more .mhead"])
  {
    if (sel === ".more .mhead")
      await page.click("summary");
    const b = await page.locator(sel).boundingBox();
    await page.mouse.move(b.x + 4, b.y + 4);
    await page.mouse.down();
    await page.mouse.move(b.x + 60, b.y - 40, { steps: 3 });
    await page.mouse.up();
    assert.equal(await tint(), 0.3, sel);
    assert.equal((await takeSent(page)).filter(([id]) => id === "ui").length, 0, sel);
  }
  await page.click("#moreClose");

  // The wheel: down darkens, saved 300 ms after the last step. Both steps go
  // in one task, so a slow machine cannot stretch the gap between them.
  const unsentAfterSteps = await page.evaluate(([x, y]) =>
  {
    const target = document.elementFromPoint(x, y);
    for (let i = 0; i < 2; ++i)
      target.dispatchEvent(new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true, clientX: x, clientY: y }));
    return window.__JUCE__.backend.sent.filter(([id]) => id === "ui").length;
  }, [x0, y0]);
  assert.equal(unsentAfterSteps, 0);
  near(await tint(), 0.3 - 0.24, 1e-9, "two wheel steps");
  await page.clock.runFor(450);
  sent = await takeSent(page);
  assert.equal(sent.length, 1);
  near(sent[0][1].tint, 0.06, 1e-9, "saved after the wheel");
  await page.close();
});

test("negative display: plug-in mode reports it, the editor's state wins", async () => {
  const page = await openPage(clocked, { plugin: true, storage: { "tovomirel.neg": "1", "tovomirel.tint": "0.4" } });
  const isNeg = () => page.evaluate(() => document.documentElement.classList.contains("neg"));
  assert.equal(await isNeg(), false, "plug-in mode waits for the editor's value");
  assert.equal(await page.evaluate(() => TINT), 0.4, "the last tint shows until the first state");
  await page.clock.runFor(400);    // past the height reports at start
  await takeSent(page);

  await page.click("#negBtn");
  assert.equal(await isNeg(), true);
  assert.equal(await page.locator("#negBtn").getAttribute("aria-pressed"), "true");
  assert.deepEqual(await takeSent(page), [["ui", { neg: true }]]);
  assert.equal(await page.evaluate(() => localStorage.getItem("tovomirel.neg")), "1");
  await page.evaluate(() => Promise.all(document.documentElement.getAnimations().map(a => a.finished)));
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).filter),
               "invert(1) hue-rotate(180deg) saturate(1.15)");
  await screenshot(page, "page-negative");

  await deliver(page, "state", { neg: false, tint: 0 });
  assert.equal(await isNeg(), false);
  assert.deepEqual(await takeSent(page), []);
  await page.close();

  // Browser mode restores it from local storage; a tint that is no number counts as 0.
  const page2 = await openPage(browser, { storage: { "tovomirel.neg": "1", "tovomirel.tint": "dark" } });
  assert.equal(await page2.evaluate(() => document.documentElement.classList.contains("neg")), true);
  assert.equal(await page2.evaluate(() => TINT), 0);
  await page2.close();
});
