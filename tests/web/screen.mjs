// How the page uses screens of other shapes, in Debian's Chromium: a tall phone's
// bars take the scene's background (they were black), a phone held sideways is
// asked to turn (the game would be a narrow strip), and the canvas follows the
// device's pixels, capped near the game's own size on a large landscape screen.
// Usage: node screen.mjs [SITE_DIR]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'bloomchain-screen-'));
const { server, url } = await serve(site);
const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath, headless: true, args });
const fail = (why) => { throw new Error('screen: ' + why); };

const open = async (name, options) => {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.Module && Module.bcReady, null, { timeout: 30000 });
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(out, name + '.png') });
  if (errors.length) fail(name + ': ' + errors.join('\n'));
  return { context, page };
};
const canvas = (page) => page.evaluate(() => {
  const c = document.getElementById('canvas');
  const px = (x, y) => Array.from(c.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3));
  return { width: c.width, height: c.height, top: px(c.width >> 1, 2), bottom: px(c.width >> 1, c.height - 3) };
});
const turned = (page) => page.evaluate(() => {
  const t = document.getElementById('turn');
  return !!t && getComputedStyle(t).display !== 'none' && t.textContent.includes('Turn your phone');
});
const phone = { deviceScaleFactor: 2, hasTouch: true, isMobile: true };

{
  // 405 x 900: the game's 9:16 picture leaves a bar above and below.
  const { context, page } = await open('tall-phone', { ...phone, viewport: { width: 405, height: 900 } });
  const c = await canvas(page);
  const background = [0x31, 0x4d, 0x79];
  for (const [where, p] of [['top', c.top], ['bottom', c.bottom]])
    if (p.some((v, k) => Math.abs(v - background[k]) > 3)) fail(`the ${where} bar is ${p}, not the scene's background`);
  if (await turned(page)) fail('an upright phone is asked to turn');
  await context.close();
}
{
  const { context, page } = await open('sideways-phone', { ...phone, viewport: { width: 800, height: 380 } });
  if (!(await turned(page))) fail('a phone held sideways is not asked to turn');
  const c = await canvas(page);
  if (c.width !== 1600 || c.height !== 760) fail(`sideways the canvas is ${c.width} x ${c.height}, not the device's 1600 x 760`);
  await context.close();
}
{
  // A large landscape screen: not a phone, no hint; the game's picture is not drawn taller than about its own size.
  const { context, page } = await open('desktop', { viewport: { width: 1600, height: 1000 }, deviceScaleFactor: 2 });
  if (await turned(page)) fail('a desktop browser is asked to turn');
  const c = await canvas(page);
  if (c.height > 1281 || c.height < 1200) fail(`the canvas is ${c.width} x ${c.height}: not capped near the game's 1280 high`);
  if (Math.abs(c.width / c.height - 1.6) > 0.01) fail(`the canvas is ${c.width} x ${c.height}, not the window's shape`);
  await context.close();
}
await browser.close();
server.close();
console.log('web screen: bars, turning and canvas size hold; screenshots in ' + out);
