// What the browser tests share: a loopback server for the built site (and files
// a test adds), Debian's Chromium as a phone (405 x 720 CSS pixels, two device
// pixels each, touch), the game's probes, taps through the browser's own touch
// input, and screenshots.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.ttf': 'font/ttf', '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain', '.woff2': 'font/woff2',
};

// Serves site (a folder) on 127.0.0.1; served maps extra paths to texts.
export async function serve(site) {
  const served = new Map();
  const server = http.createServer((req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    if (served.has(p)) {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(served.get(p));
      return;
    }
    if (p.endsWith('/')) p += 'index.html';
    const file = path.join(site, path.normalize(p));
    if (!file.startsWith(site + path.sep)) { res.writeHead(403); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, served, url: `http://127.0.0.1:${server.address().port}/` };
}

// The longest same-colour chain of neighbours on the board (diagonals count), or null.
export function longestChain(board) {
  const at = new Map(board.cells.filter((c) => c.color !== undefined && c.kind !== 'INGREDIENT' && c.kind !== 'BOMB')
    .map((c) => [c.col + ',' + c.row, c]));
  let best = [], budget = 0;
  const grow = (chain, seen) => {
    if (chain.length > best.length) best = chain.slice();
    if (--budget < 0) return;
    const last = chain[chain.length - 1];
    for (let dc = -1; dc <= 1; ++dc) for (let dr = -1; dr <= 1; ++dr) {
      const n = at.get((last.col + dc) + ',' + (last.row + dr));
      if (!n || seen.has(n) || n.color !== last.color) continue;
      seen.add(n); chain.push(n); grow(chain, seen); chain.pop(); seen.delete(n);
    }
  };
  for (const c of at.values()) {
    budget = 5000;
    grow([c], new Set([c]));
  }
  return best.length >= 3 ? best : null;
}

// A phone-sized Chromium with touch; errors collects page errors and console errors.
export async function phone(out, options = {}) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bloomchain-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath, headless: true, args, viewport: options.viewport || { width: 405, height: 720 },
    deviceScaleFactor: 2, hasTouch: true, isMobile: true,
  });
  const errors = [];
  const t = { context, errors, out, shots: 0, page: null, ignoreErrors: null };
  t.watch = (p) => {
    p.on('pageerror', (e) => errors.push('page error: ' + e.message));
    p.on('console', (m) => {
      if (m.type() === 'error' && !(t.ignoreErrors && t.ignoreErrors(m.text()))) errors.push('console error: ' + m.text());
    });
  };
  t.page = context.pages()[0] || await context.newPage();
  t.watch(t.page);
  t.shot = async (name) => {
    const file = path.join(out, `${String(++t.shots).padStart(2, '0')}-${name}.png`);
    await t.page.screenshot({ path: file });
    return file;
  };
  t.fail = async (why) => {
    await t.shot('failure').catch(() => {});
    throw new Error(why);
  };
  t.probe = (q) => t.page.evaluate((q) => JSON.parse(Module.ccall('bc_web_probe', 'string', ['string'], [q])), q);
  // Canvas pixels (what the game answers) to the page's CSS pixels.
  t.css = (p) => t.page.evaluate(({ x, y }) => {
    const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
    return { x: r.left + x * r.width / c.width, y: r.top + y * r.height / c.height };
  }, p);
  t.until = async (what, test, seconds = 20) => {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const v = await test();
      if (v) return v;
      if (errors.length) await t.fail(errors.join('\n'));
      if (Date.now() > end) await t.fail('timed out waiting for ' + what + '; state ' + JSON.stringify(await t.probe('state').catch(() => null)));
      await t.page.waitForTimeout(50);
    }
  };
  t.shown = async (where) => !!(await t.probe('where ' + where));
  t.tap = async (where) => {
    const at = await t.until(where, () => t.probe('where ' + where));
    const p = await t.css(at);
    await t.page.touchscreen.tap(p.x, p.y);
    await t.page.waitForTimeout(150);
  };
  t.loaded = async () => {
    await t.until('the first frame', () => t.page.evaluate(() => window.Module && Module.bcReady));
    return t.page.evaluate(() => window.bcFirstFrame);
  };
  // The browser's back gesture (a history step back within the page).
  t.back = async () => {
    await t.page.goBack({ timeout: 3000 }).catch(() => {});
    await t.page.waitForTimeout(250);
  };
  t.longestChain = longestChain;
  // A finger dragged through the cells' middles, through the browser's touch input.
  t.drag = async (cells) => {
    const cdp = t.cdp || (t.cdp = await context.newCDPSession(t.page));
    const touch = (type, p) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: p ? [{ x: p.x, y: p.y }] : [] });
    const points = [];
    for (const c of cells) points.push(await t.css(c.at));
    await touch('touchStart', points[0]);
    await t.page.waitForTimeout(60);
    for (let i = 1; i < points.length; ++i) {
      const a = points[i - 1], b = points[i];
      await touch('touchMove', { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
      await t.page.waitForTimeout(40);
      await touch('touchMove', b);
      await t.page.waitForTimeout(60);
    }
    await touch('touchEnd');
  };
  t.close = async () => {
    await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return t;
}
