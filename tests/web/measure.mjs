// Load and first-opening figures of the browser build in Debian's Chromium on
// a phone-sized page (not part of the test run): the first frame cold on
// loopback and on a throttled slow mobile network (1.6 Mbit/s, 150 ms), the
// bytes fetched before the first frame, and the worst engine frame (processor
// milliseconds) while each screen opens for the first time, with where that
// frame's time went.
// Usage: node measure.mjs [SITE_DIR]
import path from 'node:path';
import os from 'node:os';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { spawn } from 'node:child_process';
import { phone } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
// Served as ./start --web serves it (scripts/serve.py: compressed, with its cache headers).
const server = spawn('python3', [path.join(here, '../../scripts/serve.py'), site, '--port', '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
const url = await new Promise((ok, no) => {
  let text = '';
  server.stderr.on('data', (d) => { text += d; const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//); if (m) ok(m[0]); });
  server.on('exit', () => no(new Error('the server script ended: ' + text)));
});
server.close = () => server.kill();
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'bloomchain-measure-'));
const results = {};
// Where each screen's worst frame went (milliseconds): drawing in all, painting
// art, handing pictures to the page, the page's replay of the commands,
// painting ahead; the rest of total is the game's update and a scene's build.
const costs = {};

const load = async (throttled) => {
  const t = await phone(out);
  const cdp = await t.context.newCDPSession(t.page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (throttled)
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 150,
      downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 });
  let bytes = 0, ready = false;
  cdp.on('Network.loadingFinished', (e) => { if (!ready) bytes += e.encodedDataLength; });
  await t.page.goto(url + '?seed=5', { timeout: 120000 });
  const first = await t.until('the first frame', () => t.page.evaluate(() => window.Module && Module.bcReady), 120);
  ready = !!first;
  const ms = await t.page.evaluate(() => Math.round(window.bcFirstFrame));
  // When the loading bar was first painted (it is in the page itself), from the navigation's start.
  const bar = await t.page.evaluate(() => {
    const p = performance.getEntriesByName('first-contentful-paint')[0];
    return p ? Math.round(p.startTime) : null;
  });
  return { t, ms, bytes, bar };
};

{
  const { t, ms, bytes, bar } = await load(false);
  results.firstFrameColdMs = ms;
  results.progressBarPaintedColdMs = bar;
  results.bytesBeforeFirstFrame = bytes;
  // The worst engine frame while each screen opens for the first time.
  const worstSince = async (n) => {
    const f = await t.probe('frames');
    return Math.max(...f.slice(Math.max(0, f.length - n)));
  };
  const frames = async () => (await t.probe('state')).frames;
  const open = async (name, act, done) => {
    const before = await frames();
    await act();
    await t.until(name, done, 30);
    await t.page.waitForTimeout(800);
    const n = (await frames()) - before;
    results['worstFrameMs_' + name] = Math.round((await worstSince(n)) * 10) / 10;
    costs[name] = await t.probe('cost ' + n);
  };
  results.worstFrameMs_start = Math.round(Math.max(...(await t.probe('frames'))) * 10) / 10;
  costs.start = await t.probe('cost 600');
  await open('accountDialog', () => t.tap('Canvas/SignInButton'), () => t.shown('Canvas/AccountDialog'));
  await t.page.keyboard.type('m@example.org');
  await t.page.keyboard.press('Tab');
  await t.page.keyboard.type('M');
  await t.tap('Canvas/AccountDialog/Image/SignIn');
  await open('map', () => t.tap('Canvas/Play'), async () => !!(await t.probe('where marker 1')));
  await open('settings', () => t.tap('LevelsMap/Canvas/Bar/Settings'), () => t.shown('CanvasGlobal/Settings'));
  await t.back();
  await open('levelPopup', () => t.tap('marker 1'), () => t.shown('CanvasGlobal/MenuPlay/Image/Play'));
  await open('level', () => t.tap('CanvasGlobal/MenuPlay/Image/Play'), async () => (await t.probe('state')).status === 'Playing');
  await open('pause', () => t.back(), async () => (await t.probe('state')).status === 'Pause');
  await t.close();
}
{
  const { t, ms, bytes, bar } = await load(true);
  results.firstFrameThrottledMs = ms;
  results.progressBarPaintedThrottledMs = bar;
  results.bytesBeforeFirstFrameThrottled = bytes;
  await t.close();
}
server.close();
fs.rmSync(out, { recursive: true, force: true });
const round = (v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v);
results.worstFrameCosts = Object.fromEntries(Object.entries(costs).map(([k, c]) =>
  [k, c && Object.fromEntries(Object.entries(c).map(([f, v]) => [f, round(v)]))]));
console.log(JSON.stringify(results, null, 2));
