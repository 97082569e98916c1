// The browser's game server client: the page with ?server= on bloomchain-server
// (a SQLite file in a temporary folder), signed in through the account dialog
// with a password shown as stars, the new profile written to the server, and
// a balance the server changes shown on the map at once through the listener;
// a gem pack bought in the page through the server's test-only sandbox store
// (which signs the receipt the page cannot) is granted once.
// Usage: node remote.mjs [SITE_DIR]; $BLOOMCHAIN_SERVER names the server
// (build/bloomchain-server by default).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { phone, serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const exe = process.env.BLOOMCHAIN_SERVER || path.join(here, '../../build/bloomchain-server');
if (!fs.existsSync(exe)) {
  console.log('remote: no bloomchain-server at ' + exe + '; skipped');
  process.exit(0);
}
const out = path.join(path.dirname(site), 'remote');
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bloomchain-remote-'));
fs.writeFileSync(path.join(dir, 'secret'), 'a browser test\'s signing secret, long enough\n', { mode: 0o600 });
// The store's key pair: the server checks receipts with the public half, its sandbox store signs with the secret one.
const storePublic = path.join(dir, 'store-public'), storeSecret = path.join(dir, 'store-secret');
await new Promise((ok, fail) => spawn(exe, ['--new-store-keys', storePublic, storeSecret], { stdio: 'inherit' })
  .on('exit', (code) => (code === 0 ? ok() : fail(new Error('--new-store-keys failed')))));
const port = await new Promise((ok) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => ok(p)); });
});
const api = `http://127.0.0.1:${port}`;
const log = fs.openSync(path.join(out, 'server.log'), 'w');  // one line a request, kept beside the screenshots
const child = spawn(exe, ['--listen', `127.0.0.1:${port}`, '--db', 'sqlite:' + path.join(dir, 'server.db'),
                          '--secret-file', path.join(dir, 'secret'),
                          // the levels it plays a won attempt again with
                          '--data', path.join(path.dirname(new URL(import.meta.url).pathname), '../../data'),
                          '--store-key-file', storePublic, '--sandbox-store', storeSecret],
                    { stdio: ['ignore', log, log] });
const stop = () => { child.kill('SIGKILL'); fs.rmSync(dir, { recursive: true, force: true }); };
for (let i = 0; ; ++i) {
  const ok = await fetch(api + '/health').then((r) => r.ok).catch(() => false);
  if (ok) break;
  if (i > 200) { stop(); throw new Error('bloomchain-server did not start'); }
  await new Promise((r) => setTimeout(r, 25));
}
const call = async (method, route, body, token) => {
  const r = await fetch(api + route, {
    method, body: body === undefined ? undefined : JSON.stringify(body),
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: 'Bearer ' + token } : {}) },
  });
  return { status: r.status, json: await r.json().catch(() => null) };
};

const { server, url } = await serve(site);
const t = await phone(out);
const { page } = t;
// The browser reports every refused request (the sign-in of a new address is one); the game itself must report none.
t.ignoreErrors = (text) => text.startsWith('Failed to load resource');
const passed = [];
const check = async (what, ok) => {
  if (!ok) await t.fail(what);
  passed.push(what);
};
try {
  await page.goto(url + '?seed=3&store=sandbox&server=' + encodeURIComponent(api));
  await t.loaded();
  await t.tap('Canvas/SignInButton');
  await t.until('the account dialog', () => t.shown('Canvas/AccountDialog'));
  await check('the dialog asks for a password',
              (await t.probe('text Canvas/AccountDialog/Image/NameCaption')) === 'Password');
  const cdp = await t.context.newCDPSession(page);
  await t.tap('Canvas/AccountDialog/Image/Email');
  await cdp.send('Input.insertText', { text: 'uma@example.org' });
  await t.tap('Canvas/AccountDialog/Image/Name');
  await cdp.send('Input.insertText', { text: 'browser pass' });
  await t.until('the typed password', async () => (await t.probe('text Canvas/AccountDialog/Image/Name/Text')) !== '|');
  await check('the password shows as stars',
              (await t.probe('text Canvas/AccountDialog/Image/Name/Text')) === '************|');
  await t.tap('Canvas/AccountDialog/Image/SignIn');
  await t.until('signed in', () => t.shown('Canvas/Play'));
  const signin = await call('POST', '/auth/signin', { email: 'uma@example.org', password: 'browser pass' });
  await check('the account was made on the server', signin.status === 200);
  const { uid, accessToken } = signin.json;
  await t.until('the new profile on the server', async () => {
    const p = (await call('GET', `/db/p/${uid}.json`, undefined, accessToken)).json;
    return p && p.g === 10 && p.lf === 10;
  });
  passed.push('the sign-in import wrote the new profile to the server');
  await t.tap('Canvas/Play');
  await t.until('the balance on the map', async () =>
    (await t.probe('text LevelsMap/Canvas/TokenBar/BalanceQOR1')) === 'Balance: 0 QOR');
  // The balance is the server's: a write of it by the player is refused.
  const forged = await call('PUT', `/db/p/${uid}/qor.json`, 77, accessToken);
  await check('a balance written by the player is refused', forged.status === 403);
  // Level 1 won by touch: the page sends the attempt's recording, the native server plays it again and pays.
  await t.tap('marker 1');
  await t.until('the level popup', async () => (await t.probe('state')).popups.includes('MenuPlay'));
  await page.waitForTimeout(400);
  await t.tap('CanvasGlobal/MenuPlay/Image/Play');
  await t.until('play', async () => (await t.probe('state')).status === 'Playing', 30);
  const atRest = async () => {
    const s = await t.probe('state');
    if (s.status !== 'Playing') return s;
    const b = await t.probe('board');
    return !s.dragBlocked && b && b.cells.every((c) => !c.busy) ? s : null;
  };
  for (let moves = 1; ; ++moves) {
    const s = await t.until('the board at rest', atRest, 60);
    if (['GameOver', 'PreFailed', 'PreFailedBomb'].includes(s.status)) await t.fail('level 1 lost: ' + JSON.stringify(s));
    if (s.status !== 'Playing') break;
    const chain = t.longestChain(await t.probe('board'));
    if (!chain) { await page.waitForTimeout(500); continue; }
    await t.drag(chain);
    await t.until('the chain to be taken', async () => {
      const now = await t.probe('state');
      return now.moves >= moves || now.status !== 'Playing';
    }, 10);
    if (moves > 40) await t.fail('level 1 not won in 40 chains');
  }
  await t.until('the win popup', async () => (await t.probe('state')).popups.includes('MenuComplete'), 60);
  const won = Date.now();
  const attempt = await t.probe('attempt');
  await check('the page recorded the won attempt', attempt && attempt.won && attempt.level === 1 && attempt.stars >= 1);
  const reward = await t.until('the reward the server paid', async () => {
    const text = await t.probe('text CanvasGlobal/MenuComplete/Image/Qor');
    return text && /^\d+ QOR$/.test(text) ? text : null;
  }, 30);
  passed.push(`the server's reward showed ${Date.now() - won} ms after the win`);
  const profile = (await call('GET', `/db/p/${uid}.json`, undefined, accessToken)).json;
  await check('the server paid the stars won', profile.qor === 10 * attempt.stars && reward === `${profile.qor} QOR` &&
              profile.l && profile.l['1'] === attempt.stars);
  const ledger = (await call('GET', '/ledger', undefined, accessToken)).json;
  await check('one ledger entry for the win', ledger && ledger.entries.length === 1 && ledger.sum === profile.qor);
  // The same recording claimed again under another attempt id pays no new stars.
  const again = await call('POST', '/wins', { attempt: 'again-1', level: 1, stars: attempt.stars, recording: attempt.recording },
                           accessToken);
  await check('the browser recording verifies on the native server', again.status === 200 && again.json.newStars === 0);
  await t.tap('CanvasGlobal/MenuComplete/Image/Next');
  await t.until('the paid balance on the map', async () =>
    (await t.probe('text LevelsMap/Canvas/TokenBar/BalanceQOR1')) === `Balance: ${profile.qor} QOR`, 10);
  passed.push('the map shows the balance the server paid');
  await t.shot('balance');

  // A gem pack bought in the page: the server's sandbox store signs its receipt, the server grants it.
  await t.until('the next level offered', async () => (await t.probe('state')).popups.includes('MenuPlay'), 10);
  await page.waitForTimeout(400);
  await t.back();
  await t.until('the bare map', async () => (await t.probe('state')).popups.length === 0, 10);
  await page.waitForTimeout(400);
  await t.tap('LevelsMap/Canvas/Bar/BuyGems');
  await t.until('the gem shop', () => t.shown('CanvasGlobal/GemsShop/Image/Pack2/Buy'));
  await page.waitForTimeout(400);
  await t.tap('CanvasGlobal/GemsShop/Image/Pack2/Buy');
  await t.until('the store question', () => t.shown('CanvasGlobal/StoreDialog'));
  await page.waitForTimeout(300);
  await t.tap('CanvasGlobal/StoreDialog/Image/Buy');
  const bought = await t.until('the gems the server granted', async () => {
    const p = (await call('GET', `/db/p/${uid}.json`, undefined, accessToken)).json;
    return p && p.g === 60 && p.k ? p : null;
  }, 30);
  const transactions = Object.keys(bought.k);
  await check('the gem pack was granted once, under one transaction', transactions.length === 1 &&
              Object.values(bought.p || {}).filter((r) => r.t === 'Purchase Gold' && r.a === 50).length === 1);
  await t.until('the gems on the map', async () => (await t.probe('text LevelsMap/Canvas/Bar/Gems')) === '60', 10);
  passed.push('the map shows the gems the server granted');
  // The same sale delivered again (its receipt from the sandbox store, for this player) grants nothing more.
  const tx = decodeURIComponent(transactions[0]);
  const sale = await call('POST', '/sandbox-store/receipts', { transaction: tx, product: 'bloomchain.gems.50' }, accessToken);
  const delivered = await call('POST', '/purchases', { transaction: tx, product: 'bloomchain.gems.50', receipt: sale.json.receipt },
                           accessToken);
  const after = (await call('GET', `/db/p/${uid}.json`, undefined, accessToken)).json;
  await check('a second delivery grants nothing more', sale.json.uid === uid && delivered.status === 200 &&
              delivered.json.gems === 60 && after.g === 60 && Object.keys(after.k).length === 1);
  await t.shot('gems-bought');
} finally {
  await t.close();
  server.close();
  stop();
}
for (const p of passed) console.log('ok - ' + p);
