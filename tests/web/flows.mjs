// Flows a new player meets on a phone, in Debian's Chromium by touch: the
// back gesture (closes the topmost popup or dialog, pauses a level, asks before
// leaving the map, never leaves after a logout), dialogs opened from dialogs
// (the newest on top, taking the taps) and a lost level (why, and giving up).
// Screenshots go to build-web/flows/. Fails on any page error.
// Usage: node flows.mjs [SITE_DIR]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { phone, serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const out = path.join(path.dirname(site), 'flows');
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });

const { server, url } = await serve(site);
const t = await phone(out);
const { page } = t;
const passed = [];
const check = async (what, ok) => {
  if (!ok) await t.fail(what);
  passed.push(what);
};
const closed = () => page.evaluate(() => document.body.innerText.includes('has closed'));
const status = async () => (await t.probe('state')).status;
const onPage = async () => page.url().startsWith(url) && !(await closed());

await page.goto(url + '?seed=3');
await t.loaded();
// Typing as a phone's keyboard does: a tap on the field brings up the
// keyboard (focuses the page's text field), a predictive keyboard composes each
// word (every step carries the word so far) and commits it.
const cdp = await t.context.newCDPSession(page);
const fieldFocused = () => page.evaluate(() => document.activeElement === Module.bcView.field);
const compose = async (word) => {
  for (let k = 1; k <= word.length; ++k) {
    await cdp.send('Input.imeSetComposition', { text: word.slice(0, k), selectionStart: k, selectionEnd: k });
    await page.waitForTimeout(30);
  }
  await cdp.send('Input.insertText', { text: word });
  await page.waitForTimeout(100);
};
await t.tap('Canvas/SignInButton');
await t.until('the account dialog', () => t.shown('Canvas/AccountDialog'));
await t.tap('Canvas/AccountDialog/Image/Email');
await check('a tap on the e-mail field brings up the keyboard', await fieldFocused());
await cdp.send('Input.insertText', { text: 'pia@example.org' });  // pasted
await t.tap('Canvas/AccountDialog/Image/Name');
await compose('Pia');
await t.until('the typed name', async () => (await t.probe('text Canvas/AccountDialog/Image/Name/Text')) !== '|');
await t.shot('account-typed');
const typedEmail = await t.probe('text Canvas/AccountDialog/Image/Email/Text');
const typedName = await t.probe('text Canvas/AccountDialog/Image/Name/Text');
await check(`a composed word is typed once (${typedName}) and a paste lands whole (${typedEmail})`,
            typedName === 'Pia|' && typedEmail === 'pia@example.org');
await t.tap('Canvas/AccountDialog/Image/SignIn');
await t.tap('Canvas/Play');
await t.until('the map', async () => (await status()) === 'Map' && (await t.probe('where marker 1')));
await page.waitForTimeout(500);

// "+" on full lives says so.
await t.tap('LevelsMap/Canvas/Bar/BuyLifes');
await t.until('the lives note', () => t.shown('LevelsMap/Canvas/Bar/LivesFull'));
await check('"+" on full lives says "' + (await t.probe('text LevelsMap/Canvas/Bar/LivesFull')) + '"',
            (await t.probe('text LevelsMap/Canvas/Bar/LivesFull')) === 'Lives are full' &&
            !(await t.shown('CanvasGlobal/LiveShop')));

// A rewarded video for gems: its screen counts down, the reward says what it gave.
await t.tap('LevelsMap/Canvas/Bar/BuyGems');
await t.until('the gem shop', () => t.shown('CanvasGlobal/GemsShop/Image/Video'));
await page.waitForTimeout(400);
await t.tap('CanvasGlobal/GemsShop/Image/Video');
await t.until('the advert', () => t.shown('CanvasGlobal/AdvertScreen'));
await t.shot('advert-counts-down');
const counted = await t.probe('text CanvasGlobal/AdvertScreen/Image/Countdown');
// The advert's seconds are the game's: a page the machine slows runs them slower.
await t.until('the reward', () => t.shown('CanvasGlobal/Reward'), 60);
await page.waitForTimeout(500);
await t.shot('reward-says-what');
const amount = await t.probe('text CanvasGlobal/Reward/Image/Amount');
await check(`the advert counts down (${counted}) and the reward says ${amount}`,
            /^Advert: [1-3] s$/.test(counted || '') && amount === '+5 gems');
await t.back();
await t.until('the reward closed', async () => !(await t.shown('CanvasGlobal/Reward')));

// The bare map: back asks; back again (or "No") keeps playing.
await t.back();
await t.until('the question before leaving', () => t.shown('CanvasGlobal/QuitDialog'));
await t.shot('map-back-asks');
await check('back on the bare map asks and stays', await onPage());
await t.back();
await t.until('the question closed', async () => !(await t.shown('CanvasGlobal/QuitDialog')));
await check('back on the question closes it', await onPage());

// A popup over the map closes on back, and the game stays.
await t.tap('LevelsMap/Canvas/Bar/Settings');
await t.until('settings', () => t.shown('CanvasGlobal/Settings'));
// The music switch acts on the playing music at once.
const musicGain = () => page.evaluate(() => Module.bcAudio.gain ? Module.bcAudio.gain.gain.value : null);
await t.tap('CanvasGlobal/Settings/Image/Music');
await t.until('the music off', async () => (await musicGain()) === 0);
await t.tap('CanvasGlobal/Settings/Image/Music');
await t.until('the music on', async () => (await musicGain()) > 0);
await check('the music switch turns the playing music off and on', true);
await t.back();
await t.until('settings closed', async () => !(await t.shown('CanvasGlobal/Settings')));
await check('back closes Settings over the map', await onPage() && !(await t.shown('CanvasGlobal/QuitDialog')));

// "Get premium" opens the store's question on top: its Cancel takes the tap.
await t.tap('LevelsMap/Canvas/TokenBar/Premium');
await t.tap('CanvasGlobal/DialogPremium/Image/ButtonGetPremium');
await t.until('the store question', () => t.shown('CanvasGlobal/StoreDialog'));
await page.waitForTimeout(300);
await t.shot('store-over-premium');
await t.tap('CanvasGlobal/StoreDialog/Image/Cancel');
await t.until('the store question answered', async () => !(await t.shown('CanvasGlobal/StoreDialog')));
await check('the store question is on top of the premium dialog', await t.shown('CanvasGlobal/DialogPremium'));
await t.back();
await t.until('the premium dialog closed', async () => !(await t.shown('CanvasGlobal/DialogPremium')));
await check('back closes the premium dialog', await onPage());

// The withdrawal's Tron address: a tap brings up the keyboard, a pasted address fits its field.
const address = 'TJRabPrwbZy45sbavfcjinPJC18kjpRTv8';
await t.probe('open DialogWithdraw');
await t.tap('CanvasGlobal/DialogWithdraw/Image/Address');
await check('a tap on the address field brings up the keyboard', await fieldFocused());
await cdp.send('Input.insertText', { text: address });
await t.until('the address typed', async () => (await t.probe('text CanvasGlobal/DialogWithdraw/Image/Address/Text')) === address);
await page.waitForTimeout(200);
await t.shot('address-pasted');
await t.back();
await t.until('the withdrawal closed', async () => !(await t.shown('CanvasGlobal/DialogWithdraw')));
await check('the keyboard goes when the field goes', !(await fieldFocused()));

// A level: back pauses, back resumes; leaving through the pause popup, back closes the failed popup.
await t.tap('marker 1');
await t.until('the level popup', async () => (await t.probe('state')).popups.includes('MenuPlay'));
await page.waitForTimeout(400);
await t.back();
await t.until('the level popup closed', async () => !(await t.probe('state')).popups.includes('MenuPlay'));
await t.tap('marker 1');
await t.tap('CanvasGlobal/MenuPlay/Image/Play');
await t.until('play', async () => (await status()) === 'Playing', 30);
await page.waitForTimeout(1500);
await t.back();
await t.until('the pause', async () => (await status()) === 'Pause');
await t.shot('level-back-pauses');
await t.back();
await t.until('play again', async () => (await status()) === 'Playing');
await check('back pauses a level and resumes it', await onPage());
// Leaving through the pause popup goes straight to the map, without a paid offer to go on.
await t.back();
await t.until('the pause', async () => (await status()) === 'Pause');
await t.tap('CanvasGlobal/MenuPause/Image/BackToMap');
await t.until('the map', async () => (await status()) === 'Map');
await page.waitForTimeout(400);
await check('leaving through the pause goes straight to the map', (await t.probe('state')).popups.length === 0);

// Failing a level (its last move made with the development key L): the failed
// popup says why; back closes it to the map, and so does "Give up".
const failLevel = async () => {
  await t.tap('marker 1');
  await t.tap('CanvasGlobal/MenuPlay/Image/Play');
  await t.until('play', async () => (await status()) === 'Playing', 30);
  await page.waitForTimeout(1500);
  await page.keyboard.press('l');
  await page.waitForTimeout(200);
  await t.drag(await t.until('a chain', async () => t.longestChain(await t.probe('board'))));
  await t.until('the failed popup', async () => (await t.probe('state')).popups.includes('MenuFailed'), 30);
  await page.waitForTimeout(700);
  // The advert schedule may show a video on a lost level: its screen covers the popup until it ends.
  await t.until('no advert', async () => !(await t.shown('CanvasGlobal/AdvertScreen')), 10);
};
await failLevel();
await t.shot('failed-says-why');
const reason = await t.probe('text CanvasGlobal/MenuFailed/Image/Reason');
await check('the failed popup says why (' + reason + ')', /^Out of moves: \d+ of \d+ points$/.test(reason || ''));
await t.back();
await t.until('the map', async () => (await status()) === 'Map' && (await t.probe('state')).popups.length === 0);
await check('back on the failed popup goes to the map', await onPage());
await failLevel();
await t.tap('CanvasGlobal/MenuFailed/Image/GiveUp');
await t.until('the map after giving up', async () => (await status()) === 'Map' && (await t.probe('state')).popups.length === 0);
await check('give up goes to the map', await onPage());

// Many loud effects at once over the music, through the game's mix bus: nothing clips.
const peaks = await page.evaluate(async () => {
  const render = async (useBus) => {
    const rate = 22050, ctx = new OfflineAudioContext(1, rate, rate);
    const out = useBus ? Module.bcAudio.makeBus(ctx) : ctx.destination;
    const tone = (f, amp, seconds) => {
      const b = ctx.createBuffer(1, Math.floor(rate * seconds), rate), d = b.getChannelData(0);
      for (let i = 0; i < d.length; ++i) d[i] = amp * Math.sin(2 * Math.PI * f * i / rate) * Math.exp(-3 * i / d.length);
      return b;
    };
    const play = (b, at) => { const n = ctx.createBufferSource(); n.buffer = b; n.connect(out); n.start(at); };
    play(tone(220, 0.6, 1), 0);
    for (let k = 0; k < 6; ++k) play(tone(660 + 40 * k, 0.45, 0.15), 0.3);
    const data = (await ctx.startRendering()).getChannelData(0);
    let clipped = 0;
    for (const v of data) if (Math.abs(v) >= 1) ++clipped;
    return clipped;
  };
  return { direct: await render(false), bus: await render(true) };
});
await check(`many effects at once do not clip (${peaks.direct} samples clip straight, ${peaks.bus} through the mix)`,
            peaks.direct > 50 && peaks.bus === 0);

// Settings lead back to the start screen; logging out there stays on it, signed out.
await t.tap('LevelsMap/Canvas/Bar/Settings');
await t.until('settings', () => t.shown('CanvasGlobal/Settings/Image/Account'));
await page.waitForTimeout(600);
await t.shot('settings');
const persisted = await page.evaluate(() => Module.bcPersisted);
const storageNote = await t.probe('text CanvasGlobal/Settings/Image/Storage');
await check(`persistent storage asked for (granted: ${persisted}) and the settings say "${storageNote}"`,
            typeof persisted === 'boolean' &&
            storageNote === (persisted ? 'Progress is kept on this device' : 'The browser may clear progress kept here'));
await t.tap('CanvasGlobal/Settings/Image/Account');
await t.until('the start screen', async () => (await t.probe('state')).scene === 'main');
await t.tap('Canvas/LogoutButton');
await t.until('the logout question', () => t.shown('Canvas/DialogConfirm'));
await t.tap('Canvas/DialogConfirm/Image/Yes');
await t.until('signed out', () => t.shown('Canvas/SignInButton'));
await page.waitForTimeout(300);
await t.shot('logged-out');
await check('logout stays on the start screen', await onPage() && (await t.probe('user')) === null);

if (t.errors.length) await t.fail(t.errors.join('\n'));
await t.close();
server.close();
console.log('web flows: ' + passed.length + ' checks passed:\n  ' + passed.join('\n  '));
