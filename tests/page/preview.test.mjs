// The browser-mode preview in headless Chromium: the audio graph and its
// retuning, the shaping curves, the demo sequencer, echoes in rendered sound,
// the file player, the tempo field and Tap, the user default with local
// storage and an outside document store, and Copy settings.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { test, frames, startBrowser, openPage } from "./browser.mjs";

// Pages whose timers the test runs forward open in `clocked`.
let browser, clocked;
before(async () =>
{
  [browser, clocked] = await Promise.all([startBrowser({ autoplay: true }), startBrowser({ autoplay: true, clock: true })]);
});
after(async () => { await Promise.all([browser?.close(), clocked?.close()]); });

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

const KEYS = ["agc", "mode", "time", "fb", "hp", "lp", "res", "sat", "satType", "drive", "wob", "mix",
              "width", "duck", "sync", "bpm", "div", "dryKill"];

// Opens the page and collects its script errors; `done` fails on any.
// Local storage starts empty.
async function open(opts = {}, on = browser)
{
  const page = await openPage(on, Object.assign({ storage: {} }, opts));
  const errors = [];
  page.on("pageerror", e => errors.push(e.message));
  page.done = async () =>
  {
    await page.close();
    assert.deepEqual(errors, [], "no script errors");
  };
  return page;
}

// The footer is hidden in the page as delivered; its controls are pressed
// from the script.
const press = (page, id) => page.evaluate(i => document.getElementById(i).click(), id);
const text = (page, id) => page.evaluate(i => document.getElementById(i).textContent, id);

// The graph renders into an offline context instead of the speakers, so that
// tests can run it at their own pace and read what it makes. Parameter
// approaches are recorded as [param, target, start, time constant].
function offlineAudio(seconds)
{
  window.AudioContext = class extends OfflineAudioContext
  {
    constructor() { super(2, Math.round(seconds * 48000), 48000); }
    resume() { return Promise.resolve(); }
  };
  window.__targets = [];
  const setTarget = AudioParam.prototype.setTargetAtTime;
  AudioParam.prototype.setTargetAtTime = function (v, t, tc)
  {
    window.__targets.push([this, v, t, tc]);
    return setTarget.call(this, v, t, tc);
  };
}

// Renders the whole offline context, 24 ms (nine render quanta) at a time,
// and runs the page's clock 25 ms after each step, so that the demo's 25 ms
// timer has its turn in every step of sound however busy the machine is.
// The rendering's promise is left in window.__rendering.
async function renderWithTimers(page)
{
  const length = await page.evaluate(() => ctx.length);
  for (let frame = 1152; frame < length; frame += 1152)
  {
    await page.evaluate(f =>
    {
      const held = ctx.suspend(f / 48000);
      if (window.__rendering)
        OfflineAudioContext.prototype.resume.call(ctx);
      else
        window.__rendering = ctx.startRendering();
      return held;
    }, frame);
    await page.clock.runFor(25);
  }
  await page.evaluate(() => { OfflineAudioContext.prototype.resume.call(ctx); });
}

// Records every oscillator made.
function recordOscillators()
{
  window.__osc = [];
  const make = BaseAudioContext.prototype.createOscillator;
  BaseAudioContext.prototype.createOscillator = function ()
  {
    const o = make.call(this);
    window.__osc.push(o);
    return o;
  };
}

// Records every connection made between audio nodes.
function recordLinks()
{
  window.__links = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (dest, output = 0, input = 0)
  {
    window.__links.push([this, dest, output, input]);
    return connect.apply(this, arguments);
  };
}

test("the first Play builds the graph of the model; Play toggles the demo loop", async () => {
  const page = await open({ init: recordLinks });
  assert.equal(await page.evaluate(() => ctx), null, "no graph at load");
  await press(page, "play");
  await page.waitForFunction(() => playing);
  assert.equal(await text(page, "play"), "■ Stop");

  const graph = await page.evaluate(() =>
  {
    const names = new Map();
    for (const [k, v] of Object.entries(N))
      if (v instanceof AudioNode)
        names.set(v, k);
      else
        for (const [part, node] of Object.entries(v))
          names.set(node, k + "." + part);
    names.set(ctx.destination, "out");
    const param = p =>
    {
      for (const [node, name] of names)
        for (const key of ["gain", "delayTime"])
          if (node[key] === p)
            return name + "." + key;
      return "?";
    };
    const nameOf = n => names.get(n) || (n instanceof OscillatorNode ? "osc " + n.frequency.value.toFixed(2) : null);
    const links = [];
    for (const [from, to, o, i] of window.__links)
    {
      const a = nameOf(from);
      if (a && !(a.startsWith("osc") && !names.has(to)))
        links.push(`${a}:${o} > ${to instanceof AudioParam ? param(to) : names.get(to)}:${i}`);
    }
    const side = s => ({
      maxDelay: s.d.delayTime.maxValue, hp: s.hp.type, lp: s.lp.type, os: s.sh.oversample,
      lim: [s.lim.knee.value, s.lim.attack.value, s.lim.release.value]
    });
    return {
      links: links.sort(),
      input: [N.input.channelCount, N.input.channelCountMode, N.input.channelInterpretation],
      splits: [N.split.numberOfOutputs, N.oSplit.numberOfOutputs, N.merge.numberOfInputs],
      L: side(N.L), R: side(N.R),
      dLp: [N.dLp.type, N.dLp.frequency.value, N.dLp.Q.value],
      dAbs: [N.dAbs.curve.length, N.dAbs.curve[0], N.dAbs.curve[512], N.dAbs.curve[768], N.dAbs.curve[1024]],
      dMap: [N.dMap.curve.length, N.dMap.curve[300], N.dMap.curve[512], N.dMap.curve[530], N.dMap.curve[1024]],
      master: N.master.gain.value,
      outLim: ["threshold", "knee", "ratio", "attack", "release"].map(k => N.outLim[k].value),
      fft: [N.anL.fftSize, N.anR.fftSize, N.oL.fftSize, N.oR.fftSize]
    };
  });

  const expected = [
    "input:0 > split:0", "input:0 > dry:0", "input:0 > dAbs:0",
    "split:0 > gLL:0", "split:1 > gRL:0", "split:1 > gRR:0",
    "gLL:0 > sendL:0", "gRL:0 > sendL:0", "gRR:0 > sendR:0", "sendL:0 > L.d:0", "sendR:0 > R.d:0",
    ...["L", "R"].flatMap(s => [`${s}.d:0 > ${s}.hp:0`, `${s}.hp:0 > ${s}.lp:0`, `${s}.lp:0 > ${s}.sh:0`,
                                 `${s}.sh:0 > ${s}.pre:0`, `${s}.pre:0 > ${s}.lim:0`, `${s}.lim:0 > ${s}.mk:0`]),
    "L.mk:0 > fLL:0", "L.mk:0 > fLR:0", "R.mk:0 > fRR:0", "R.mk:0 > fRL:0",
    "fLL:0 > L.d:0", "fLR:0 > R.d:0", "fRR:0 > R.d:0", "fRL:0 > L.d:0",
    "L.mk:0 > aLL:0", "L.mk:0 > aLR:0", "R.mk:0 > aRR:0", "R.mk:0 > aRL:0",
    "aLL:0 > merge:0", "aLR:0 > merge:1", "aRR:0 > merge:1", "aRL:0 > merge:0",
    "L.mk:0 > anL:0", "R.mk:0 > anR:0",
    "merge:0 > duck:0", "duck:0 > wet:0", "wet:0 > master:0", "dry:0 > master:0",
    "dAbs:0 > dLp:0", "dLp:0 > dMap:0", "dMap:0 > dAmt:0", "dAmt:0 > duck.gain:0",
    "master:0 > outLim:0", "outLim:0 > out:0", "master:0 > oSplit:0", "oSplit:0 > oL:0", "oSplit:1 > oR:0",
    "osc 0.61:0 > wL:0", "osc 0.53:0 > wR:0", "osc 3.70:0 > wL2:0", "osc 4.10:0 > wR2:0",
    "wL:0 > L.d.delayTime:0", "wR:0 > R.d.delayTime:0", "wL2:0 > L.d.delayTime:0", "wR2:0 > R.d.delayTime:0"
  ];
  assert.deepEqual(graph.links, expected.sort());
  assert.deepEqual(graph.input, [2, "explicit", "speakers"]);
  assert.deepEqual(graph.splits, [2, 2, 2]);
  for (const s of [graph.L, graph.R])
  {
    near(s.maxDelay, 4.5, 1e-6, "longest delay");
    assert.deepEqual([s.hp, s.lp, s.os], ["highpass", "lowpass", "4x"]);
    s.lim.forEach((v, i) => near(v, [0, 0.002, 0.18][i], 1e-6, "echo limiter"));
  }
  assert.deepEqual(graph.dLp, ["lowpass", 5, 0.5]);
  assert.deepEqual(graph.dAbs, [1025, 1, 0, 0.5, 1], "rectifier");
  graph.dMap.forEach((v, i) => near(v, [1025, 0, 0, -7 * 18 / 512, -1][i], 1e-6, "ducking map " + i));
  near(graph.master, 0.9, 1e-6, "master");
  graph.outLim.forEach((v, i) => near(v, [-1, 0, 20, 0.001, 0.1][i], 1e-6, "output limiter"));
  assert.deepEqual(graph.fft, [1024, 1024, 512, 512]);

  // Stop, play again: the graph stays, the loop restarts, Stop ends it.
  await press(page, "play");
  assert.deepEqual(await page.evaluate(() => [playing, seq, document.getElementById("play").textContent]),
                   [false, null, "▶ Play demo loop"]);
  const first = await page.evaluate(() => ((window.__ctx = ctx), window.__links.length));
  await press(page, "play");
  await page.waitForFunction(() => playing);
  assert.ok(await page.evaluate(() => ctx === window.__ctx && seq !== null));
  assert.equal(await page.evaluate(n => window.__links.slice(n).filter(([, to]) => to === N.split).length, first), 0,
               "nothing is built twice");
  await press(page, "play");
  await page.done();
});

test("update moves the graph towards P", async () => {
  const page = await open({ init: offlineAudio, initArg: 8 });
  // [changes of P, expected values read 1 s after update]
  const cases = [
    [{ mode: "normal", time: 400, fb: 0.5, hp: 300, lp: 3000, res: 6, sat: true, satType: "tube", drive: 0.5,
       agc: true, width: 0.3, mix: 0.7, duck: 0.5, wob: 1, bypass: false, dryKill: false },
     { "L.d": 0.4, "R.d": 0.4, hpF: 300, lpF: 3000, hpQ: 3.6, lpQ: 6, pre: 1 / 1.175, thr: -14, ratio: 20, mk: 1,
       gLL: 1, gRL: 0, gRR: 1, sendL: 1, sendR: 1, fLL: 0.5, fRR: 0.5, fLR: 0, fRL: 0,
       aLL: 0.65, aRR: 0.65, aLR: 0.35, aRL: 0.35, dry: Math.cos(0.35 * Math.PI), wet: Math.sin(0.35 * Math.PI),
       dAmt: 0.5, wL: 0.0035, wR: 0.0035, wL2: 0.00025, wR2: 0.00025 }],
    // Ping-pong crosses the feedback; with saturation and auto gain off it
    // stops at 0.97 and the limiters pass the echoes unchanged.
    [{ mode: "pp", time: 1000, fb: 1.05, sat: false, agc: false, width: 0, duck: 0, wob: 0 },
     { "L.d": 1, gLL: 0.5, gRL: 0.5, gRR: 0, fLL: 0, fRR: 0, fLR: 0.97, fRL: 0.97, pre: 1, thr: 0, ratio: 1,
       aLL: 0.5, aLR: 0.5, dAmt: 0, wL: 0, wL2: 0 }],
    [{ fb: 1.05, sat: true }, { fLR: 1.05, fRL: 1.05 }],
    [{ bypass: true, dryKill: true, mix: 0.7 }, { dry: 1, wet: 0 }],
    [{ bypass: false, dryKill: true }, { dry: 0, wet: Math.sin(0.35 * Math.PI) }],
    [{ duck: undefined }, { dAmt: 0 }]
  ];
  const result = await page.evaluate(async cases =>
  {
    build();
    const read = () =>
    {
      const v = {
        "L.d": N.L.d.delayTime.value, "R.d": N.R.d.delayTime.value,
        hpF: N.L.hp.frequency.value, lpF: N.R.lp.frequency.value, hpQ: N.R.hp.Q.value, lpQ: N.L.lp.Q.value,
        pre: N.R.pre.gain.value, thr: N.L.lim.threshold.value, ratio: N.R.lim.ratio.value, mk: N.L.mk.gain.value,
        curveL: Array.from(N.L.sh.curve), curveR: Array.from(N.R.sh.curve), curve: Array.from(curve(P.satType, P.drive, P.sat))
      };
      for (const k of ["gLL", "gRL", "gRR", "sendL", "sendR", "fLL", "fRR", "fLR", "fRL", "aLL", "aRR", "aLR", "aRL",
                       "dry", "wet", "dAmt", "wL", "wR", "wL2", "wR2"])
        v[k] = N[k].gain.value;
      return v;
    };
    // Each step runs while the rendering is held at its time.
    const go = () => OfflineAudioContext.prototype.resume.call(ctx);
    const at = (t, fn) => ctx.suspend(t).then(() => { fn(); go(); });
    const out = { start: null, steps: [], approach: null };

    // Build sets everything at once; a knob's value is not "instant".
    at(0.1, () =>
    {
      out.start = read();
      Object.assign(P, { mix: 1, time: 500 });
      update(1);
    });
    at(0.1 + 128 * 12 / 48000, () =>
    {
      const [, , t0, tc] = window.__targets.filter(([p]) => p === N.L.d.delayTime).pop();
      out.approach = { t: ctx.currentTime - t0, wet: N.wet.gain.value, delayTc: tc,
                       built: window.__targets.filter(([, , t]) => t === 0).map(([, , , tc]) => tc) };
    });
    cases.forEach(([changes], i) =>
    {
      at(0.2 + i, () =>
      {
        Object.assign(P, changes);
        update();
      });
      at(1.15 + i, () => out.steps.push(read()));
    });
    const rendering = ctx.startRendering();
    await rendering;
    return out;
  }, cases);

  // At build the graph takes the defaults within a few ms.
  const s = result.start;
  near(s["L.d"], 0.25, 0.0008, "delay at start (wobble 0.2 swings 0.75 ms)");
  for (const [k, v] of Object.entries({ hpF: 120, lpF: 6000, hpQ: 0, lpQ: 0, pre: 1, thr: -14, ratio: 20, gLL: 0.5,
                                        gRR: 0, fLR: 0.13, fLL: 0, aLR: 0, dry: Math.cos(0.2 * Math.PI),
                                        wet: Math.sin(0.2 * Math.PI), wL: 0.0007, wL2: 0.00005 }))
    near(s[k], v, 1e-4, "at start: " + k);

  // Exponential approach: 1 ms at build, else 30 ms, and 80 ms for delay
  // times. (Chromium runs the automation of delay times inside a feedback
  // loop twice as fast, so their time constant is read from the request.)
  const a = result.approach;
  const wet0 = Math.sin(0.2 * Math.PI);
  near(a.wet, wet0 + (1 - wet0) * (1 - Math.exp(-a.t / 0.03)), 0.01, "wet after " + a.t.toFixed(4) + " s");
  assert.equal(a.delayTc, 0.08);
  assert.ok(a.built.length === 38 && a.built.every(tc => tc === 0.001), "build: " + a.built);

  result.steps.forEach((got, i) =>
  {
    for (const [k, v] of Object.entries(cases[i][1]))
      near(got[k], v, k.endsWith(".d") ? 0.0038 : 1e-4, `case ${i}: ${k}`);
    assert.deepEqual(got.curveL, got.curve, `case ${i}: left curve`);
    assert.deepEqual(got.curveR, got.curve, `case ${i}: right curve`);
  });
  await page.done();
});

// The engine's saturation stage, normalised by its 65-point scan.
function engineCurve(type, drive, on)
{
  const k = 1 + 14 * drive;
  const raw = x =>
  {
    const xc = Math.max(-1, Math.min(1, x));
    if (!on)
      return xc;
    if (type === "tape")
      return Math.tanh(k * xc);
    if (type === "tube")
      return xc >= 0 ? Math.tanh(k * xc) : Math.tanh(k * 0.55 * xc) * 0.85 + (k - 1) * 0.02 / 14 * xc * xc;
    const y = (xc < 0 ? -1 : 1) * (1 - Math.exp(-Math.abs(k * 1.6 * xc)));
    return Math.max(-0.8, Math.min(0.8, y)) / 0.8;
  };
  let m = 0;
  for (let i = 0; i <= 64; i++)
    m = Math.max(m, Math.abs(raw(i * 0.03125 - 1)));
  return x => on ? raw(x) / (m || 1) : raw(x);
}

test("shaping curves equal the engine's", async () => {
  const page = await open();
  for (const type of ["tape", "tube", "fuzz"])
    for (const drive of [0, 1])
      for (const on of [true, false])
      {
        const c = await page.evaluate(([t, d, o]) => Array.from(curve(t, d, o)), [type, drive, on]);
        const f = engineCurve(type, drive, on);
        assert.equal(c.length, 2048);
        for (let i = 0; i < 2048; i += 7)
          near(c[i], f(2 * i / 2047 - 1), 2e-6, `${type} heat ${drive} ${on ? "on" : "off"} at ${i}`);
        near(c[2047], 1, 1e-6, "full scale");
      }
  // Figures of the engine's own tests.
  const at = (t, d, i) => page.evaluate(([t, d, i]) => curve(t, d, true)[i], [t, d, i]);
  near(await at("tube", 0, 0), -0.558621, 2e-6, "tube, heat 0, -1");
  near(await at("tube", 1, 0), -0.83, 2e-6, "tube, heat 1, -1");
  near(await at("tape", 0, 0), -1, 1e-6, "tape, heat 0, -1");
  near(await at("fuzz", 1, 1024 + 70), 1, 1e-6, "fuzz, heat 1, 0.0684");
  await page.done();
});

test("the demo sequencer plays the pattern at 120 bpm", async () => {
  // 2.3 s of sound: the demo schedules past the steps read below.
  const page = await open({ init: `(${offlineAudio})(2.3); (${recordOscillators})();` }, clocked);
  await page.evaluate(() =>
  {
    window.__calls = [];
    const pluck0 = window.pluck, rim0 = window.rim, startDemo0 = window.startDemo;
    window.startDemo = () => { window.__t0 = ctx.currentTime; startDemo0(); };
    window.pluck = (t, m) => { window.__calls.push(["note", t, m]); pluck0(t, m); };
    window.rim = t => { window.__calls.push(["rim", t]); rim0(t); };
    document.getElementById("play").click();
  });
  await page.waitForFunction(() => playing);
  await renderWithTimers(page);
  const got = await page.evaluate(() =>
  {
    document.getElementById("play").click();
    const osc = window.__osc.filter(o => o.type !== "sine").map(o => [o.type, o.frequency.value]);
    return { t0: window.__t0, calls: window.__calls, osc };
  });
  const start = got.calls[0][1];
  near(start - got.t0, 0.06, 1e-9, "first step 60 ms after start");
  const seen = got.calls.filter(c => c[1] < start + 2.01).map(c => [c[0], Math.round((c[1] - start) / 0.125), c[2]]);
  for (const c of got.calls)
    near((c[1] - start) / 0.125, Math.round((c[1] - start) / 0.125), 1e-6, "steps of 0.125 s");
  assert.deepEqual(seen, [
    ["note", 0, 57], ["note", 3, 64], ["rim", 4, undefined], ["note", 6, 69], ["note", 8, 67],
    ["note", 11, 60], ["rim", 12, undefined], ["note", 13, 72], ["note", 16, 57]
  ]);
  // A sawtooth and a slightly sharp square per note.
  const hz = [220, 329.63, 440, 392.0, 261.63, 523.25];
  hz.forEach((f, i) =>
  {
    assert.equal(got.osc[2 * i][0], "sawtooth");
    near(got.osc[2 * i][1], f, 0.01, "note " + i);
    assert.equal(got.osc[2 * i + 1][0], "square");
    near(got.osc[2 * i + 1][1], 1.004 * f, 0.01, "note " + i + " square");
  });
  await page.done();
});

// The browser's own latency: each pass through an echo side adds its
// limiter's look-ahead (6 ms) and the 4x oversampled shaper's filters (4 ms),
// and the smoothing filters shift a click's peak a little further; the output
// limiter delays everything by another 6 ms.
const PASS = 0.013, OUT = 0.006;

// Peak of each millisecond of both channels.
function envelope(buf)
{
  const out = [];
  for (let c = 0; c < 2; c++)
  {
    const d = buf.getChannelData(c), e = [];
    for (let i = 0; i < d.length; i += 48)
    {
      let m = 0;
      for (let j = i; j < i + 48 && j < d.length; j++)
        m = Math.max(m, Math.abs(d[j]));
      e.push(m);
    }
    out.push(e);
  }
  return out;
}

test("the demo loop's echoes sound one delay time after each note", async () => {
  const page = await open({ init: offlineAudio, initArg: 3.2 }, clocked);
  await page.evaluate(() =>
  {
    window.__notes = [];
    const pluck0 = window.pluck;
    window.pluck = (t, m) => { window.__notes.push(t); pluck0(t, m); };
    // Only the echoes: the dry signal is killed.
    Object.assign(P, { dryKill: true, mix: 1 });
    document.getElementById("play").click();
  });
  await page.waitForFunction(() => playing);
  await renderWithTimers(page);
  const got = await page.evaluate(async env =>
    ({ notes: window.__notes, env: new Function("return " + env)()(await window.__rendering), time: P.time }),
    envelope.toString());

  assert.equal(got.time, 250);
  const [L, R] = got.env;
  const peak = (e, a, b) => Math.max(...e.slice(Math.round(a * 1000), Math.round(b * 1000)));
  const t0 = got.notes[0];
  assert.ok(got.notes.length >= 8, "notes played: " + got.notes.length);
  // Silence until the first echo: left after one delay time, right (ping-pong)
  // after two, each late only by the graph's own latency.
  const firstL = L.findIndex(v => v > 1e-3) / 1000, firstR = R.findIndex(v => v > 1e-3) / 1000;
  assert.ok(firstL >= t0 + 0.25 && firstL <= t0 + 0.25 + PASS + OUT, `first echo on the left at ${firstL} s, note at ${t0}`);
  assert.ok(firstR >= t0 + 0.5 && firstR <= t0 + 0.5 + 2 * PASS + OUT, `first echo on the right at ${firstR} s`);
  // Every note's echo rises on the left, over the tails of earlier echoes,
  // within the latency and the voice's 4 ms attack after one delay time.
  for (const t of got.notes.filter(n => n + 0.3 < 3.2))
  {
    const e = t + 0.25, before = peak(L, e - 0.01, e);
    const i = Math.round(e * 1000), rise = L.slice(i, i + 40).findIndex(v => v > 3 * before + 0.01) / 1000;
    assert.ok(rise >= 0 && rise <= PASS + OUT + 0.004,
              `echo of the note at ${t.toFixed(3)} s rises ${rise * 1000} ms after one delay time, over ${before.toFixed(4)}`);
  }
  await page.done();
});

test("an impulse on the left echoes L, R, L in ping-pong and L, L, L in normal mode", async () => {
  for (const mode of ["pp", "normal"])
  {
    const page = await open({ init: offlineAudio, initArg: 1.4 });
    const env = await page.evaluate(async ([mode, env]) =>
    {
      Object.assign(P, { mode, mix: 0.5, fb: 0.5, sat: false, agc: false, hp: 20, lp: 18000, wob: 0 });
      build();
      const b = ctx.createBuffer(2, 48, 48000);
      b.getChannelData(0)[0] = 1;
      const s = ctx.createBufferSource();
      s.buffer = b;
      s.connect(N.input);
      s.start(0.1);
      return new Function("return " + env)()(await ctx.startRendering());
    }, [mode, envelope.toString()]);
    const loudest = e => e.indexOf(Math.max(...e));
    const dry = loudest(env[0]) / 1000;
    near(dry, 0.1 + OUT, 0.0015, "the dry impulse");
    // [side, time after the dry impulse, level] of echo n, searched from n
    // delay times on.
    const echoes = [1, 2, 3, 4].map(n =>
    {
      const a = Math.round((dry + 0.25 * n - 0.01) * 1000), b = a + 80;
      const l = env[0].slice(a, b), r = env[1].slice(a, b);
      const left = Math.max(...l) > Math.max(...r);
      return [left ? "L" : "R", (a + loudest(left ? l : r)) / 1000 - dry, Math.max(...l, ...r)];
    });
    assert.deepEqual(echoes.map(e => e[0]), mode === "pp" ? ["L", "R", "L", "R"] : ["L", "L", "L", "L"], mode);
    echoes.forEach(([, t], i) =>
    {
      const lag = t / (i + 1) - 0.25;
      assert.ok(lag >= 0 && lag <= PASS, `${mode} echo ${i + 1} at ${t.toFixed(3)} s: ${(lag * 1000).toFixed(1)} ms late per pass`);
    });
    for (let i = 1; i < 4; i++)
      assert.ok(echoes[i][2] < 0.75 * echoes[i - 1][2], `${mode}: echo ${i + 1} is quieter`);
    if (mode === "normal")
      assert.ok(Math.max(...env[1]) < 1e-6, "normal mode keeps a left input on the left");
    await page.done();
  }
});

// A mono 16-bit WAV of a short tone.
function wav(seconds)
{
  const rate = 44100, n = Math.round(rate * seconds), b = Buffer.alloc(44 + 2 * n);
  b.write("RIFF", 0);
  b.writeUInt32LE(36 + 2 * n, 4);
  b.write("WAVEfmt ", 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(2 * rate, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36);
  b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++)
    b.writeInt16LE(Math.round(8000 * Math.sin(2 * Math.PI * 440 * i / rate)), 44 + 2 * i);
  return b;
}

test("the file player: a file loops, one that fails to decode changes nothing", async () => {
  const page = await open();
  const bad = { name: "notes.mp3", mimeType: "audio/mpeg", buffer: Buffer.from("this is not audio at all") };
  const failed = "Could not decode that file. Try a WAV, MP3 or OGG.";
  const player = () => page.evaluate(() =>
    ({ playing, buf: userBuf && userBuf.duration, same: src === window.__src, label: document.getElementById("play").textContent,
       name: document.getElementById("srcName").textContent }));

  // Before any file: the graph is built, nothing plays.
  await page.setInputFiles("#file", bad);
  await page.waitForFunction(f => document.getElementById("srcName").textContent === f, failed);
  assert.deepEqual(await player(), { playing: false, buf: null, same: false, label: "▶ Play demo loop", name: failed });
  assert.ok(await page.evaluate(() => ctx !== null));

  await page.setInputFiles("#file", { name: "tone.wav", mimeType: "audio/wav", buffer: wav(0.5) });
  await page.waitForFunction(() => playing);
  await page.evaluate(() => { window.__src = src; });
  const p = await player();
  near(p.buf, 0.5, 0.001, "decoded length");
  assert.deepEqual([p.label, p.name], ["■ Stop", "tone.wav (looping)"]);
  assert.ok(await page.evaluate(() => src.loop && seq === null), "the file loops, the demo is off");

  // While it plays, a file that fails leaves it playing.
  await page.setInputFiles("#file", bad);
  await page.waitForFunction(f => document.getElementById("srcName").textContent === f, failed);
  const q = await player();
  assert.deepEqual([q.playing, q.same, q.label], [true, true, "■ Stop"]);
  near(q.buf, 0.5, 0.001, "the previous file stays");

  // From now on Play plays the file.
  await press(page, "play");
  assert.deepEqual(await page.evaluate(() => [playing, src, document.getElementById("play").textContent]),
                   [false, null, "▶ Play file"]);
  await press(page, "play");
  await page.waitForFunction(() => playing);
  assert.ok(await page.evaluate(() => src !== null && src.buffer === userBuf && seq === null));
  await press(page, "play");
  await page.done();
});

test("the tempo field and Tap set the page's tempo", async () => {
  const page = await open();
  await page.click("summary");
  const tempo = () => page.evaluate(() => [P.bpm, document.getElementById("bpm").value, P.time]);

  // [entered text, tempo]; the synced 1/8 follows.
  for (const [entry, bpm] of [["300", 240], ["10", 40], ["", 120], ["0", 120], ["90", 90], ["-5", 40]])
  {
    await page.fill("#bpm", entry);
    await page.press("#bpm", "Tab");
    assert.deepEqual(await tempo(), [bpm, String(bpm), 30000 / bpm], `"${entry}"`);
  }

  // Presses at these page-clock times (ms), and the tempo after each.
  await page.evaluate(() => { window.__now = 0; performance.now = () => window.__now; });
  const series = [
    [[10000, 40], [10500, 120], [11000, 120], [11500, 120]],
    [[20000, 120], [20200, 240]],
    [[30000, 240], [32000, 40]],
    [[34600, 40], [35100, 120]]    // 2.6 s after the last press: a new series
  ];
  for (const presses of series)
    for (const [t, bpm] of presses)
    {
      await page.evaluate(t => { window.__now = t; }, t);
      await page.click("#tap");
      assert.deepEqual(await tempo(), [bpm, String(bpm), 30000 / bpm], `tap at ${t} ms`);
    }
  await page.done();
});

// A stand-in for an outside host environment's document store.
function fakeHost(cfg)
{
  window.__set = [];
  const store = {
    doc(path)
    {
      return {
        get: () => cfg.getFails ? Promise.reject(new Error("offline"))
                                : Promise.resolve({ exists: !!cfg.doc && path === "config/default", data: () => cfg.doc }),
        set: obj => cfg.setFails ? Promise.reject(new Error("denied")) : (window.__set.push([path, obj]), Promise.resolve())
      };
    }
  };
  if (cfg.noUse)
    window.pageHost = {};
  else
    window.pageHost = { use: name => cfg.useFails ? Promise.reject(new Error("no")) : Promise.resolve(name === "db" && !cfg.empty ? store : null) };
}

function refuseStorage()
{
  Storage.prototype.setItem = () => { throw new Error("quota"); };
}

test("Save as default: local storage, the outside store, both refused", async () => {
  // [what, init scripts, expected button text, stored locally, stored outside]
  const cases = [
    ["local storage", [], "Saved ✓", true, false],
    ["nothing takes it", [refuseStorage], "Could not save", false, false],
    ["outside store only", [refuseStorage, [fakeHost, {}]], "Saved ✓", false, true],
    ["outside store refuses", [refuseStorage, [fakeHost, { setFails: true }]], "Could not save", false, false],
    ["both", [[fakeHost, {}]], "Saved ✓", true, true]
  ];
  for (const [what, inits, shown, local, outside] of cases)
  {
    const page = await openPage(clocked, { storage: {} });
    for (const init of inits)
      await (Array.isArray(init) ? page.addInitScript(init[0], init[1]) : page.addInitScript(init));
    const errors = [];
    page.on("pageerror", e => errors.push(e.message));
    await page.reload();
    // The page's time moves only when the test runs it, so that a busy
    // machine cannot end the button's message before it is read.
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 10000);
    await page.evaluate(() =>
    {
      knobs.fb.set(0.123456);
      knobs.time.set(333.33333);
    });
    await press(page, "saveDef");
    await page.waitForFunction(t => document.getElementById("saveDef").textContent === t, shown);

    const r = await page.evaluate(() => ({
      stored: localStorage.getItem("vastrel.userDefault"),
      set: window.__set || [],
      USER,
      selected: document.getElementById("preset").value,
      options: [...document.getElementById("preset").options].map(o => o.value)
    }));
    assert.deepEqual(Object.keys(r.USER), KEYS, what);
    assert.equal(r.USER.fb, 0.1235, what);
    assert.equal(r.USER.time, 333.3333, what);
    assert.equal(r.USER.div, null, what);
    assert.equal(r.selected, "My Default", what + ": My Default is selected");
    assert.equal(r.options[0], "My Default", what);
    assert.deepEqual(r.stored ? JSON.parse(r.stored) : null, local ? r.USER : null, what + ": local storage");
    if (outside)
    {
      assert.equal(r.set.length, 1, what);
      const [path, doc] = r.set[0];
      assert.equal(path, "config/default");
      assert.ok(new Date(doc.savedAt).toISOString() === doc.savedAt, "savedAt in ISO 8601: " + doc.savedAt);
      delete doc.savedAt;
      assert.deepEqual(doc, r.USER, what + ": outside store");
    }
    else
    {
      assert.deepEqual(r.set, [], what);
    }
    // The button reads as before 1.4 s later.
    if (what === "nothing takes it")
    {
      await page.clock.runFor(1400);
      assert.equal(await text(page, "saveDef"), "Save as default", what);
    }
    await page.clock.resume();
    await page.close();
    assert.deepEqual(errors, [], what + ": no script errors");
  }
});

test("the user default loads at start, from local storage and then from an outside store", async () => {
  const local = JSON.stringify({ time: 300, sync: false, div: null, mode: "normal", fb: 0.2 });
  const doc = { time: 480, sync: false, div: null, fb: 0.5, savedAt: "2026-01-01T00:00:00.000Z", extra: 1 };

  // Local storage alone.
  let page = await open({ storage: { "vastrel.userDefault": local } });
  await page.waitForFunction(() => P.time === 300);
  assert.deepEqual(await page.evaluate(() => [P.mode, P.fb, P.sync, document.getElementById("preset").value]),
                   ["normal", 0.2, false, "My Default"]);
  await page.done();

  // The outside store's document wins, with only the preset keys.
  page = await open({ storage: { "vastrel.userDefault": local }, init: fakeHost, initArg: { doc } });
  await page.waitForFunction(() => P.time === 480);
  // The stored default's own loading, asked for at start, runs on a frame.
  await frames(page, 1);
  assert.deepEqual(await page.evaluate(() => [P.time, P.fb, P.mode, USER, document.getElementById("preset").value]),
                   [480, 0.5, "pp", { time: 480, sync: false, div: null, fb: 0.5 }, "My Default"]);
  await page.done();

  // Every failure of the store is silent and leaves the page as it was.
  for (const cfg of [{ noUse: true }, { empty: true }, { useFails: true }, { getFails: true }, {}])
  {
    page = await open({ init: fakeHost, initArg: cfg });
    // The stand-in store answers with settled promises: the page is done
    // with it before the next frame.
    await frames(page, 1);
    assert.deepEqual(await page.evaluate(() => [USER, P.time, document.getElementById("preset").value]),
                     [null, 250, "Vastrel"], JSON.stringify(cfg));
    await page.done();
  }
});

test("Copy settings: three decimals in preset order, or the text on screen", async () => {
  const page = await open({}, clocked);
  // The page's time moves only when the test runs it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 10000);
  await page.evaluate(() =>
  {
    knobs.fb.set(0.123456);       // turning Time by hand leaves no division
    knobs.time.set(312.34567);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: {
      writeText: t => window.__refuse ? Promise.reject(new Error("denied")) : ((window.__copied = t), Promise.resolve())
    } });
  });
  await press(page, "copySet");
  await page.waitForFunction(() => document.getElementById("copySet").textContent === "Copied ✓");
  const copied = await page.evaluate(() => window.__copied);
  const o = JSON.parse(copied);
  assert.deepEqual(Object.keys(o), KEYS);
  assert.deepEqual([o.fb, o.time, o.div, o.sync, o.mode, o.satType], [0.123, 312.346, null, true, "pp", "tape"]);

  // A second press while the first still shows: the button still returns.
  await page.clock.runFor(700);
  await press(page, "copySet");
  await page.clock.runFor(1400);
  assert.equal(await text(page, "copySet"), "Copy settings");

  // Refused: the text stands where the source name was.
  await page.evaluate(() => { window.__refuse = true; });
  await press(page, "copySet");
  await page.waitForFunction(t => document.getElementById("srcName").textContent === t, copied);
  assert.equal(await text(page, "copySet"), "Copy settings");
  await page.clock.resume();
  await page.done();
});
