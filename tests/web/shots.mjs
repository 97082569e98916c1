// Screenshots of a few screens at phone size for looking at by eye (not part of the run):
// a recorded level played in the page (a 9-column board while pieces drop in), the
// start screen signed in, and the sign-in's error.
// Usage: node shots.mjs SITE_DIR OUT_DIR REPLAY_FILE
import fs from 'node:fs';
import path from 'node:path';
import { serve, phone } from './lib.mjs';

const [site, out, replay] = process.argv.slice(2).map((p) => path.resolve(p));
fs.mkdirSync(out, { recursive: true });
const { server, served, url } = await serve(site);
served.set('/shot.replay', fs.readFileSync(replay, 'utf8'));
const t = await phone(out);
await t.page.goto(url + '?replay=shot.replay');
await t.loaded();
for (let i = 0; i < 14; ++i) {
  await t.page.waitForTimeout(350);
  await t.shot('replay');
}
await t.page.goto(url);
await t.loaded();
await t.page.waitForTimeout(500);
await t.tap('Canvas/SignInButton');
await t.tap('Canvas/AccountDialog/Image/SignIn');
await t.page.waitForTimeout(300);
await t.shot('signin-error');
await t.close();
server.close();
