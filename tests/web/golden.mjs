// The golden games (tests/golden/*.replay, recorded by the simulator) played in
// the page through ?replay=: each must end in the state its recording ended in.
// Usage: node golden.mjs [SITE_DIR]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { phone, serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = path.join(path.dirname(site), 'golden');
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const golden = path.join(here, '../golden');

const { server, served, url } = await serve(site);
const t = await phone(out);
const names = fs.readdirSync(golden).filter((f) => f.endsWith('.replay')).sort();
if (names.length < 8) await t.fail('the golden games are missing');
for (const name of names) {
  const text = fs.readFileSync(path.join(golden, name), 'utf8');
  const final = text.split('\n').find((l) => l.startsWith('final '));
  if (!final) await t.fail(name + ' has no final state');
  served.set('/' + name, text);
  await t.page.goto(url + '?replay=' + name + '&fast=1');
  await t.loaded();
  const r = await t.until(name + ' to end', async () => {
    const v = await t.probe('replay');
    return v.playing && v.done ? v : null;
  }, 180);
  if (r.state !== final.slice('final '.length))
    await t.fail(`${name} ended elsewhere in the page:\n${r.state}\nthan when it was recorded:\n${final}`);
  console.log('  ' + name + ' ends where it was recorded');
}
if (t.errors.length) await t.fail(t.errors.join('\n'));
await t.context.close();
server.close();
