// The browser's game server client: the page with ?server= on bloomchain-server
// (a SQLite file in a temporary folder), signed in through the account dialog
// with a password shown as stars, the new profile written to the server, and
// a balance the server changes shown on the map at once through the listener.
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
const port = await new Promise((ok) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => ok(p)); });
});
const api = `http://127.0.0.1:${port}`;
const log = fs.openSync(path.join(out, 'server.log'), 'w');  // one line a request, kept beside the screenshots
const child = spawn(exe, ['--listen', `127.0.0.1:${port}`, '--db', 'sqlite:' + path.join(dir, 'server.db'),
                          '--secret-file', path.join(dir, 'secret'),
                          // the game still writes its own balance on a win
                          '--client-writes-paid-fields'], { stdio: ['ignore', log, log] });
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
  await page.goto(url + '?seed=3&server=' + encodeURIComponent(api));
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
  // The game scene makes the profile; once the server holds it whole, the balance changes there.
  await t.until('the profile made on the server', async () => {
    const p = (await call('GET', `/db/p/${uid}.json`, undefined, accessToken)).json;
    return p && p.v === 'f' && p.qor === 0;
  });
  await call('PUT', `/db/p/${uid}/qor.json`, 77, accessToken);
  const sent = Date.now();
  await t.until('the new balance', async () =>
    (await t.probe('text LevelsMap/Canvas/TokenBar/BalanceQOR1')) === 'Balance: 77 QOR', 5);
  passed.push(`the listener showed the server's balance change after ${Date.now() - sent} ms`);
  await t.shot('balance');
} finally {
  await t.close();
  server.close();
  stop();
}
for (const p of passed) console.log('ok - ' + p);
