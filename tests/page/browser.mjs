// Starts Debian's headless Chromium and opens the page from its file, in
// browser mode or in plug-in mode with a recording stand-in for the editor.
import { test as nodeTest } from "node:test";
import { chromium } from "playwright-core";
import { mkdtempSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const PAGE_URL = pathToFileURL(path.resolve(here, "../../editor/web/index.html")).href;
export const ARTIFACTS = path.join(here, "artifacts");

const ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"
];

// node's test with a deadline of its own: a test that hangs fails by name and
// the file's other tests still run. The slowest took a minute on a busy
// two-core machine.
export const test = (name, fn) => nodeTest(name, { timeout: 180000 }, fn);

// Resolves after the page has drawn n more animation frames.
export const frames = (page, n = 3) => page.evaluate(n => new Promise(done =>
{
  const step = k => k ? requestAnimationFrame(() => step(k - 1)) : done();
  step(n);
}), n);

// A fake editor: records emitted events and registered listeners, and can
// deliver events to the page.
function fakeBackend()
{
  window.__JUCE__ = {
    backend: {
      sent: [],
      listeners: {},
      addEventListener(id, fn)
      {
        (this.listeners[id] = this.listeners[id] || []).push(fn);
        return [id, fn];
      },
      removeEventListener() {},
      emitEvent(id, payload)
      {
        this.sent.push([id, JSON.parse(JSON.stringify(payload))]);
      },
      deliver(id, payload)
      {
        for (const fn of this.listeners[id] || [])
          fn(payload);
      }
    }
  };
}

// `autoplay` lets audio contexts run without a user gesture. `clock` gives the
// pages Playwright's clock: their timers and frames follow wall time until a
// test runs the clock forward or pauses it. Such pages get a browser of their
// own: its persistent context opens pages faster than a second, ordinary
// context beside the first would.
export async function startBrowser({ autoplay = false, clock = false } = {})
{
  const userDataDir = mkdtempSync(path.join(tmpdir(), "tovomirel-page-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: autoplay ? [...ARGS, "--autoplay-policy=no-user-gesture-required"] : ARGS,
    viewport: { width: 728, height: 787 }
  });
  // Nothing leaves the machine: the web fonts fall back.
  await context.route(/^https?:/, route => route.abort());
  if (clock)
    await context.clock.install();
  return {
    context,
    async close()
    {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    }
  };
}

// Opens the page in a fresh tab; `plugin` injects the fake editor first.
// `storage` seeds local storage before the page's script runs; `init` is a
// further script (with its argument `initArg`) run before it.
export async function openPage(browser, { plugin = false, width = 728, height = 787, storage = null, init = null, initArg } = {})
{
  const page = await browser.context.newPage();
  // Every wait is for a condition, so a long deadline costs nothing unless
  // the condition never comes; a busy machine may take seconds to load.
  page.setDefaultTimeout(60000);
  await page.setViewportSize({ width, height });
  if (plugin)
    await page.addInitScript(fakeBackend);
  if (storage)
    await page.addInitScript(items =>
    {
      if (!sessionStorage.getItem("seeded"))
      {
        localStorage.clear();
        for (const [k, v] of Object.entries(items))
          localStorage.setItem(k, v);
        sessionStorage.setItem("seeded", "1");
      }
    }, storage);
  if (init)
    await page.addInitScript(init, initArg);
  await page.goto(PAGE_URL);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

export async function screenshot(page, name)
{
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + ".png"), fullPage: true, animations: "disabled" });
}
