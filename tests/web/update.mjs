// A new release replacing an installed one, in Debian's Chromium on a phone-sized
// page: the server script's cache headers and compression, then a release served
// by a server whose HTTP caching would keep the old files. The new release's
// service worker must fetch its own files, the running game offers "New version:
// reload", and the reload runs the new release.
// Usage: node update.mjs [SITE_DIR]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { phone } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const built = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'bloomchain-update-'));
const site = path.join(out, 'site');
fs.cpSync(built, site, { recursive: true });
const release = fs.readFileSync(path.join(site, 'index.html'), 'utf8').match(/bcRelease = '([^']*)'/);
if (!release) throw new Error('the page names no release');
const first = release[1];
const fail = (why) => { throw new Error('update: ' + why); };

// The server script: revalidated page and worker, a year for hashed files, brotli or gzip for text and wasm.
{
  const server = spawn('python3', [path.join(here, '../../scripts/serve.py'), site, '--port', '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const base = await new Promise((ok, no) => {
    let text = '';
    server.stderr.on('data', (d) => { text += d; const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//); if (m) ok(m[0]); });
    server.on('exit', () => no(new Error('the server script ended: ' + text)));
  });
  const get = (p, headers = {}) => new Promise((ok, no) => {
    http.get(base + p, { headers }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    }).on('error', no);
  });
  try {
    for (const p of ['', 'index.html', 'sw.js', 'manifest.webmanifest']) {
      const r = await get(p);
      if (r.status !== 200 || r.headers['cache-control'] !== 'no-cache' || !r.headers.etag)
        fail(`${p || '/'}: ${r.status} ${r.headers['cache-control']} ${r.headers.etag}`);
      const again = await get(p, { 'If-None-Match': r.headers.etag });
      if (again.status !== 304) fail(`${p || '/'} unchanged answered ${again.status}`);
    }
    for (const p of ['bloomchain.js', 'bloomchain.wasm', 'bloomchain.data']) {
      const whole = fs.readFileSync(path.join(site, p));
      for (const [accept, coding, unpack] of [['gzip, deflate, br', 'br', zlib.brotliDecompressSync],
                                              ['gzip, deflate', 'gzip', zlib.gunzipSync]]) {
        const r = await get(`${p}?v=${first}`, { 'Accept-Encoding': accept });
        if (!/max-age=31536000/.test(r.headers['cache-control'] || '')) fail(`${p}?v= kept ${r.headers['cache-control']}`);
        if (r.headers['content-encoding'] !== coding) fail(`${p} for "${accept}" came as ${r.headers['content-encoding']}`);
        if (!unpack(r.body).equals(whole)) fail(`${p} compressed wrongly (${coding})`);
        if (p !== 'bloomchain.data' && r.body.length > whole.length * 0.7) fail(`${p}: ${r.body.length} of ${whole.length} bytes`);
      }
      const plain = await get(p);
      if (plain.headers['content-encoding'] || !plain.body.equals(whole)) fail(`${p} without compression`);
    }
    if ((await get('../../etc/passwd')).status !== 404) fail('a path outside the site was served');
  } finally {
    server.kill();
  }
}

// A server that lets the browser keep every file for a day (as careless servers and
// the browser's own guesses do), over a site folder that a new release replaces.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = http.createServer((req, res) => {
  let p = new URL(req.url, 'http://127.0.0.1').pathname;
  if (p.endsWith('/')) p += 'index.html';
  fs.readFile(path.join(site, path.normalize(p)), (err, data) => {
    if (err) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(p)] || 'application/octet-stream', 'Cache-Control': 'max-age=86400' });
    res.end(data);
  });
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;
const t = await phone(out);
const { page } = t;
await page.goto(url);
await t.loaded();
await t.until('the service worker', () => page.evaluate(async () => {
  const r = await navigator.serviceWorker.getRegistration();
  return !!(r && r.active && navigator.serviceWorker.controller);
}), 30);
if (await page.$('#update')) fail('a first install offered a new version');
await t.shot('release-one');

// The new release: other game code, another hash.
const second = 'f' + first.slice(1).split('').reverse().join('');
fs.appendFileSync(path.join(site, 'bloomchain.js'), '\n// release two\n');
for (const f of ['index.html', 'sw.js']) {
  const file = path.join(site, f);
  fs.writeFileSync(file, fs.readFileSync(file, 'utf8').split(first).join(second));
}
await page.reload();
await t.loaded();
// Chromium may put off the worker's update check after a reload by up to a minute.
await t.until('the offer to reload', () => page.$('#update'), 90);
const cached = await page.evaluate(async (v) => {
  const c = await caches.open('bloomchain-' + v);
  const r = await c.match('bloomchain.js', { ignoreSearch: true });
  return r ? await r.text() : '';
}, second);
if (!cached.includes('// release two')) fail('the new release cached the old game code');
if ((await page.evaluate(() => window.bcRelease)) !== first) fail('the running page changed release under the player');
await t.shot('new-version-offered');
const box = await (await page.$('#update')).boundingBox();
await Promise.all([page.waitForNavigation(), page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2)]);
await t.loaded();
const now = await page.evaluate(() => window.bcRelease);
if (now !== second) fail(`after the reload the page is release ${now}, not ${second}`);
const code = await page.evaluate(async () => (await fetch('bloomchain.js?v=' + window.bcRelease)).text());
if (!code.includes('// release two')) fail('the reload runs the old game code');
if (await page.$('#update')) fail('the reloaded page still offers a new version');
await t.shot('release-two');
if (t.errors.length) fail(t.errors.join('\n'));
await t.close();
server.close();
fs.rmSync(site, { recursive: true, force: true });
console.log('web update: a new release replaced the installed one; screenshots in ' + out);
