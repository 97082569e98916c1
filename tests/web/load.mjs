// The first start on a slow mobile network (1.6 Mbit/s, 150 ms), in Debian's
// Chromium on a phone-sized page, served by scripts/serve.py: a loading bar in
// the game's look fills while the game loads, nothing is fetched twice or for
// later (the offline cache waits for the first frame), the font is the game's
// cut of DejaVu Sans, and what comes before the first frame stays under 700 KB.
// The times themselves are measured by measure.mjs, not checked here.
// Usage: node load.mjs [SITE_DIR]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { phone } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'bloomchain-load-'));
const fail = (why) => { throw new Error('load: ' + why); };
const server = spawn('python3', [path.join(here, '../../scripts/serve.py'), site, '--port', '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
const url = await new Promise((ok, no) => {
  let text = '';
  server.stderr.on('data', (d) => { text += d; const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//); if (m) ok(m[0]); });
  server.on('exit', () => no(new Error('the server script ended: ' + text)));
});
try {
  const t = await phone(out);
  const { page } = t;
  const cdp = await t.context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 150,
    downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 });
  let ready = false, bytes = 0;
  const fetched = new Map(), sizes = new Map();
  cdp.on('Network.requestWillBeSent', (e) => {
    if (ready) return;
    const p = new URL(e.request.url).pathname;
    fetched.set(p, (fetched.get(p) || 0) + 1);
  });
  cdp.on('Network.responseReceived', (e) => sizes.set(e.requestId, new URL(e.response.url).pathname));
  const font = { bytes: 0 };
  cdp.on('Network.loadingFinished', (e) => {
    if (sizes.get(e.requestId) === '/DejaVuSans.ttf') font.bytes = e.encodedDataLength;
    if (!ready) bytes += e.encodedDataLength;
  });
  await page.goto(url, { waitUntil: 'commit' });
  // The bar, as the page paints while the game's files come in.
  const widths = [];
  let shot = false;
  for (;;) {
    const s = await page.evaluate(() => {
      const f = document.getElementById('fill');
      return { ready: !!(window.Module && Module.bcReady), fill: f ? f.getBoundingClientRect().width : null,
               bar: f ? f.parentElement.getBoundingClientRect().width : null };
    }).catch(() => ({ ready: false, fill: null }));
    if (s.ready) break;
    if (s.fill !== null) {
      widths.push(s.fill / s.bar);
      if (!shot && s.fill / s.bar > 0.3) { await t.shot('loading'); shot = true; }
    }
    await page.waitForTimeout(40);
  }
  ready = true;
  const steps = [...new Set(widths.map((w) => Math.round(w * 50)))];
  if (widths.length === 0) fail('no loading bar while the game loads');
  if (steps.length < 4) fail(`the bar hardly moved: ${steps.map((s) => s * 2 + '%').join(' ')}`);
  for (let i = 1; i < widths.length; ++i) if (widths[i] + 1e-3 < widths[i - 1]) fail('the bar went back');
  if (await page.$('#loading')) fail('the loading screen stays after the first frame');
  for (const [p, n] of fetched) if (n > 1) fail(`${p} fetched ${n} times before the first frame`);
  if (fetched.has('/sw.js')) fail('the offline cache was set up before the first frame');
  if (bytes >= 700000) fail(`${bytes} bytes before the first frame`);
  await t.shot('first-frame');
  // Then the offline cache and the font.
  await t.until('the service worker', () => page.evaluate(async () => {
    const r = await navigator.serviceWorker.getRegistration();
    return !!(r && r.active);
  }), 60);
  await t.until('the font', async () => font.bytes > 0 || await page.evaluate(() => document.fonts.check('20px "DejaVu Sans"')), 30);
  if (font.bytes > 60000) fail(`the font is ${font.bytes} bytes`);
  if (!(await page.evaluate(() => document.fonts.check('20px "DejaVu Sans"', 'Bloomchain QOR 0123456789 @.-_')))) fail('the game font is not loaded');
  if (t.errors.length) fail(t.errors.join('\n'));
  await t.close();
  console.log(`web load: the bar filled in ${steps.length} steps; ${bytes} bytes before the first frame, the font ${font.bytes}; screenshots in ${out}`);
} finally {
  server.kill();
}
