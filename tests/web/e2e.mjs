// End to end in Debian's Chromium: loads the browser build over loopback,
// signs in, opens level 1 from the map and plays it by touch (taps and drags
// through the browser's own touch input) up to the win popup; then checks
// the browser's fetch online and offline, that a reload keeps the player and
// the score, and that the page starts offline.
// Last, one scenario with two drivers: a replay recorded by the simulator
// ($BLOOMCHAIN_SIM, else build/bloomchain-sim) is played in the page and must
// end in the simulator's final state.
// Screenshots and measurements go to build-web/e2e/. Fails on any page error.
// Usage: node e2e.mjs [SITE_DIR]
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { longestChain, serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = path.join(path.dirname(site), 'e2e');
fs.rmSync(out, { recursive: true, force: true });  // no screenshots of an earlier run left among this one's
fs.mkdirSync(out, { recursive: true });

const { server, served, url } = await serve(site);  // served: files the test makes, by name
const port = server.address().port;
// Offline is the server gone (the browser's offline switch does not reach its service worker) and the page told so.
let isOffline = false;
const goOffline = async () => {
  isOffline = true;
  await context.setOffline(true);
  await new Promise((ok) => { server.close(ok); server.closeAllConnections(); });
};
const goOnline = async () => {
  await new Promise((ok) => server.listen(port, '127.0.0.1', ok));
  await context.setOffline(false);
  isOffline = false;
};

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bloomchain-chromium-'));
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath, headless: true, args, viewport: { width: 405, height: 720 }, deviceScaleFactor: 2,
  hasTouch: true, isMobile: true,
});

const errors = [];
let page = context.pages()[0] || await context.newPage();
const watch = (p) => {
  p.on('pageerror', (e) => errors.push('page error: ' + e.message));
  p.on('console', (m) => {
    // While offline the browser reports each failed request; those are expected.
    if (m.type() === 'error' && !(isOffline && /net::ERR_/.test(m.text()))) errors.push('console error: ' + m.text());
  });
};
watch(page);

const results = {};
let shots = 0;
const shot = async (name) => page.screenshot({ path: path.join(out, `${String(++shots).padStart(2, '0')}-${name}.png`) });
const fail = async (why) => {
  await shot('failure').catch(() => {});
  throw new Error(why);
};
const probe = (q) => page.evaluate((q) => JSON.parse(Module.ccall('bc_web_probe', 'string', ['string'], [q])), q);
// Canvas pixels (what the game answers) to the page's CSS pixels.
const css = (p) => page.evaluate(({ x, y }) => {
  const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
  return { x: r.left + x * r.width / c.width, y: r.top + y * r.height / c.height };
}, p);
const until = async (what, test, seconds = 20) => {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (errors.length) await fail(errors.join('\n'));
    if (Date.now() > end) await fail('timed out waiting for ' + what + '; state ' + JSON.stringify(await probe('state')));
    await page.waitForTimeout(50);
  }
};
const tap = async (where) => {
  const at = await until(where, () => probe('where ' + where));
  const p = await css(at);
  await page.touchscreen.tap(p.x, p.y);
  await page.waitForTimeout(120);
};
const loaded = async () => {
  await until('the first frame', () => page.evaluate(() => window.Module && Module.bcReady));
  return page.evaluate(() => window.bcFirstFrame);
};

// Start screen, sign-in with a local account.
// A fixed seed, so every run plays the same boards.
await page.goto(url + '?seed=7');
results.firstFrameMs = Math.round(await loaded());
await shot('start');
await tap('Canvas/SignInButton');
await until('the account dialog', () => probe('where Canvas/AccountDialog'));
await page.keyboard.type('tester@example.org');
await page.keyboard.press('Tab');
await page.keyboard.type('Tester');
await shot('account');
await tap('Canvas/AccountDialog/Image/SignIn');
await tap('Canvas/Play');
await until('the game scene', async () => (await probe('state')).scene === 'game');

// The map: level 1, its popup and "Play".
await until('the map', async () => (await probe('state')).status === 'Map' && (await probe('where marker 1')));
await page.waitForTimeout(500);
for (const popup of (await probe('state')).popups) await tap(`CanvasGlobal/${popup}/Image/Close`);
await shot('map');
// The page hidden and shown again is the game left and resumed: its life clock
// counts the time away (the page's clock moved 1000 s on meanwhile) from the time of leaving.
await probe('lifes 3');
// The life clock starts on the next frames; time away counts from a running clock.
await page.waitForTimeout(300);
await page.evaluate(() => {
  const seen = (hidden) => {
    Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  };
  seen(true);
  const now = Date.now.bind(Date);
  window.bcRealNow = now;
  Date.now = () => now() + 1000 * 1000;
  seen(false);
});
await until('a life back after the time away', async () => (await probe('setting Lifes')) === 4, 30);
await page.evaluate(() => { Date.now = window.bcRealNow; });
// A dialog with a wrapped message (the page breaks its lines), then back.
await tap('LevelsMap/Canvas/TokenBar/QOR');
await until('the token dialog', () => probe('where CanvasGlobal/DialogQOR/Image/Close'));
await page.waitForTimeout(200);
await shot('token-dialog');
await tap('CanvasGlobal/DialogQOR/Image/Close');
await until('the token dialog closed', async () => !(await probe('where CanvasGlobal/DialogQOR/Image/Close')));
await tap('marker 1');
await until('the level popup', async () => (await probe('state')).popups.includes('MenuPlay'));
await page.waitForTimeout(400);
await shot('menu-play');
await tap('CanvasGlobal/MenuPlay/Image/Play');
await until('play', async () => (await probe('state')).status === 'Playing', 30);

// Chains by touch: the longest same-colour chain of neighbours (diagonals count).
const cdp = await context.newCDPSession(page);
const touch = (type, p) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: p ? [{ x: p.x, y: p.y }] : [] });
const drag = async (cells) => {
  const points = [];
  for (const c of cells) points.push(await css(c.at));
  await touch('touchStart', points[0]);
  await page.waitForTimeout(60);
  for (let i = 1; i < points.length; ++i) {
    // Two steps per neighbour, so the path passes through each cell's middle.
    const a = points[i - 1], b = points[i];
    await touch('touchMove', { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
    await page.waitForTimeout(40);
    await touch('touchMove', b);
    await page.waitForTimeout(60);
  }
  await touch('touchEnd');
};
const atRest = async () => {
  const s = await probe('state');
  if (s.status !== 'Playing') return s;
  const b = await probe('board');
  return !s.dragBlocked && b && b.cells.every((c) => !c.busy) ? s : null;
};

// The page's main thread time (script, layout, painting the canvas) so far, in seconds.
const mainThreadSeconds = async () =>
  (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
await cdp.send('Performance.enable');
const cascadeFrames = [];
let cascadeBusy = 0, cascadeDrawn = 0;
let moves = 0;
let lastChainAt = 0;  // the engine frame the last chain's cascade began
for (;;) {
  const s = await until('the board at rest', atRest, 60);
  if (['GameOver', 'PreFailed', 'PreFailedBomb'].includes(s.status)) await fail('level 1 lost: ' + JSON.stringify(s));
  if (s.status !== 'Playing') break;
  const chain = longestChain(await probe('board'));
  if (!chain) { await page.waitForTimeout(500); continue; }
  await drag(chain);
  ++moves;
  await until('the chain to be taken', async () => {
    const t = await probe('state');
    return t.moves >= moves || t.status !== 'Playing';
  }, 10);
  if (moves === 1) await shot('first-chain');
  const before = await probe('state');
  lastChainAt = before.frames;
  const busyBefore = await mainThreadSeconds();
  await until('the cascade', atRest, 60);
  const busy = (await mainThreadSeconds()) - busyBefore;
  const frames = await probe('frames');
  const after = await probe('state');
  cascadeFrames.push(...frames.slice(Math.max(0, frames.length - (after.frames - before.frames))));
  cascadeBusy += busy;
  cascadeDrawn += after.drawn - before.drawn;
  if (moves > 40) await fail('level 1 not won in 40 chains');
}
await until('the win popup', async () => (await probe('state')).popups.includes('MenuComplete'), 60);
await page.waitForTimeout(1500);
await shot('won');
results.chains = moves;
{
  // The worst engine frame from the winning chain's cascade on, the win's check
  // of its recording included (the page plays that check a slice a frame).
  const frames = await probe('frames');
  const n = (await probe('state')).frames - lastChainAt;
  results.worstFrameMsAfterWin = Math.round(Math.max(...frames.slice(Math.max(0, frames.length - n))) * 10) / 10;
}
// The first tap started the sound, and the level's effects and music became audio buffers.
const audio = await page.evaluate(() => ({ state: Module.bcAudio.ctx && Module.bcAudio.ctx.state,
                                           buffers: Module.bcAudio.buffers.filter(Boolean).length }));
if (audio.state !== 'running' || audio.buffers < 3) await fail('no sound: ' + JSON.stringify(audio));
cascadeFrames.sort((a, b) => a - b);
results.cascadeFrameMsP50 = cascadeFrames[Math.floor(cascadeFrames.length * 0.5)];
results.cascadeFrameMsP95 = cascadeFrames[Math.floor(cascadeFrames.length * 0.95)];
results.cascadeFramesMeasured = cascadeFrames.length;
// Everything the main thread did while cascades ran, over the frames shown (the probes' own calls included).
results.cascadeMainThreadMsPerShownFrame = Math.round(cascadeBusy * 1000 / Math.max(cascadeDrawn, 1) * 100) / 100;

// The connectivity check's request goes through the browser's fetch: answered online, failed offline.
served.set('/gettime.php', String(Math.floor(Date.now() / 1000)));
const request = async (when) => {
  await probe('fetch ' + url + 'gettime.php');
  return until('the request ' + when, () => probe('fetched'), 30);
};
const online = await request('online');
if (!online.ok || online.body !== served.get('/gettime.php')) await fail('online request: ' + JSON.stringify(online));
await goOffline();
const offline = await request('offline');
await goOnline();
if (offline.ok) await fail('offline request answered: ' + JSON.stringify(offline));

// Stored data survives a reload: the signed-in player and the level's best score.
const user = await probe('user');
const score = await probe('setting Score1');
if (!user || !(score > 0)) await fail(`nothing to keep: user ${user}, score ${score}`);
await page.evaluate(() => new Promise((done) => {
  Module._bc_web_save();
  Module.onStored = done;
  Module.bcFlushStorage();
}));
const kept = async (when) => {
  const u = await probe('user'), s = await probe('setting Score1');
  if (u !== user || s !== score) await fail(`${when}: user ${u} and score ${s} instead of ${user} and ${score}`);
};
await page.reload();
await loaded();
await kept('after a reload');
await shot('reloaded');

// Offline start from the service worker's cache.
await until('the service worker', () => page.evaluate(async () => {
  const r = await navigator.serviceWorker.getRegistration();
  return !!(r && r.active);
}), 20);
await goOffline();
await page.reload();
results.offlineFirstFrameMs = Math.round(await loaded());
await kept('offline');
await shot('offline');
await goOnline();

// The browser's back gesture is the device's back button: on the start screen it closes the game,
// and the page goes back to where it came from.
await page.goBack({ timeout: 5000 }).catch(() => {});
await until('the game to close', async () => page.url() === 'about:blank', 10);

// The simulator's replay of level 1 played in the page.
const sim = process.env.BLOOMCHAIN_SIM || path.join(here, '../../build/bloomchain-sim');
if (fs.existsSync(sim)) {
  const file = path.join(out, 'level1.replay');
  execFileSync(sim, ['--level', '1', '--seed', '11', '--bot', 'greedy', '--record', file], { stdio: 'ignore' });
  const text = fs.readFileSync(file, 'utf8');
  const final = text.split('\n').find((l) => l.startsWith('final '));
  if (!final) await fail('the simulator recorded no final state');
  served.set('/level1.replay', text);
  page = await context.newPage();
  watch(page);
  await page.goto(url + '?replay=level1.replay');
  await loaded();
  const r = await until('the replay to end', async () => {
    const v = await probe('replay');
    return v.playing && v.done ? v : null;
  }, 120);
  const hash = (t) => crypto.createHash('sha256').update(t).digest('hex').slice(0, 16);
  results.replayFrames = r.last;
  results.replaySimulatorHash = hash(final.slice('final '.length));
  results.replayBrowserHash = hash(r.state);
  await shot('replay');
  if (results.replayBrowserHash !== results.replaySimulatorHash)
    await fail(`the replay ended elsewhere in the page:\n${r.state}\nthan in the simulator:\n${final}`);
} else if (process.env.BLOOMCHAIN_SIM) {
  await fail('no simulator at ' + sim);
} else {
  console.log('web end-to-end: no simulator at ' + sim + ', the replay is not compared');
}

if (errors.length) await fail(errors.join('\n'));
await context.close();
server.close();
fs.rmSync(userDataDir, { recursive: true, force: true });
fs.writeFileSync(path.join(out, 'results.json'), JSON.stringify(results, null, 2) + '\n');
console.log('web end-to-end: level 1 won by touch;', JSON.stringify(results));
