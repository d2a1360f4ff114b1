// The look in the browser: the generators and the pictures they make (as
// goldens), the sign-in screen for every set of sign-in options, its three
// flows against a fake and the real core, reduced motion, and screenshots of
// each sign-in tab and the Microsoft code card for people to look at.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  animationsDone, bootHandlers, coreBackend, fakeBackend, focusSeen, launchBrowser, openPages, paintsFlat, sampleCatalog, screenshot,
  waitFor,
} from './rig.mjs';
import { readsInOrder } from './texts.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const goldenFile = path.join(here, 'golden/art.json');
const updating = process.env.HEARTHLODE_UPDATE_GOLDEN === '1';
const golden = fs.existsSync(goldenFile) ? JSON.parse(fs.readFileSync(goldenFile, 'utf8')) : {};
const written = {};

// Compares with the stored value, or records it when updating the goldens.
const expectGolden = (key, actual) => {
  written[key] = actual;
  if (!updating) assert.deepEqual(actual, golden[key], `golden ${key} (HEARTHLODE_UPDATE_GOLDEN=1 rewrites it)`);
};

let rig;
before(async () => { rig = await launchBrowser(); });
after(async () => {
  await rig?.close();
  if (updating) fs.writeFileSync(goldenFile, `${JSON.stringify({ ...golden, ...written }, null, 2)}\n`);
});

const sha = (text) => crypto.createHash('sha256').update(text).digest('hex').slice(0, 24);
const ready = (record, line) => waitFor(() => record.logs.includes(line), 30000, line);
const catalogWith = (auth, extra = {}) => ({ ...sampleCatalog(), source: 'server', base: 'http://127.0.0.1:9', auth, ...extra });

describe('generators and pictures', () => {
  test('rng, hash, scenes, contours, heads, logos and icons are deterministic', async () => {
    const { page, context, record } = await openPages(rig, { backend: fakeBackend(bootHandlers()) });
    await ready(record, '[ui:info] ready: sign-in view');

    // Vectors from an independent implementation of Mulberry32 and FNV-1a.
    const vectors = await page.evaluate(async () => {
      const { rng, hash } = await import('/js/art.js');
      const seq = (seed) => { const r = rng(seed); return [r(), r(), r(), r()]; };
      return {
        rng: [0, 1, 42, 0xdeadbeef].map(seq),
        hash: ['', 'a', 'Player', 'aurora-survival-player', 'héllo', '🙂'].map(hash),
      };
    });
    assert.deepEqual(vectors.rng, [
      [0.26642920868471265, 0.0003297457005828619, 0.2232720274478197, 0.1462021479383111],
      [0.6270739405881613, 0.002735721180215478, 0.5274470399599522, 0.9810509674716741],
      [0.6011037519201636, 0.44829055899754167, 0.8524657934904099, 0.6697340414393693],
      [0.9413696140982211, 0.26719574979506433, 0.772033357527107, 0.35816076025366783],
    ]);
    assert.deepEqual(vectors.hash, [2166136261, 3826002220, 477166624, 993083280, 4058363231, 2368824094]);

    // Each scene painted twice into fresh canvases gives the same pixels and the
    // same drawing calls; another seed changes the picture but not the moon.
    const scenes = await page.evaluate(async () => {
      const { paintScene, makeCanvas, SCENE_NAMES } = await import('/js/art.js');
      const digest = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
        .map((b) => b.toString(16).padStart(2, '0')).join('').slice(0, 24);
      if (!window.isSecureContext) throw new Error('the pages should run in a secure context');
      // Records every call and property set on a context, gradients included.
      const recorder = (g, log) => new Proxy(g, {
        get(target, key) {
          const value = target[key];
          if (typeof value !== 'function') return value;
          return (...args) => {
            const shown = args.map((a) => (typeof a === 'number' ? Number(a.toFixed(3))
              : a instanceof HTMLCanvasElement ? `canvas ${a.width}x${a.height}` : typeof a === 'object' ? 'object' : a));
            log.push(`${String(key)}(${shown.join(',')})`);
            const out = value.apply(target, args);
            if (out instanceof CanvasGradient) {
              return { addColorStop: (at, colour) => { log.push(`stop(${at},${colour})`); out.addColorStop(at, colour); }, __real: out };
            }
            return out;
          };
        },
        set(target, key, value) {
          log.push(`${String(key)}=${value?.__real ? 'gradient' : typeof value === 'number' ? Number(value.toFixed(3)) : value}`);
          target[key] = value?.__real ?? value;
          return true;
        },
      });
      const paint = (scene, hue, seed, log) => {
        const canvas = makeCanvas(1600, 900);
        const g = canvas.getContext('2d');
        paintScene(log ? recorder(g, log) : g, scene, hue, seed);
        return canvas;
      };
      const out = {};
      for (const scene of SCENE_NAMES) {
        const log = [];
        const a = paint(scene, 140, 7, log);
        const b = paint(scene, 140, 7);
        const c = paint(scene, 140, 8);
        const pixels = (canvas) => canvas.getContext('2d').getImageData(0, 0, 1600, 900).data;
        out[scene] = {
          calls: await digest(new TextEncoder().encode(log.join('\n'))),
          callCount: log.length,
          same: (await digest(pixels(a))) === (await digest(pixels(b))),
          otherSeedDiffers: (await digest(pixels(a))) !== (await digest(pixels(c))),
          moonKept: scene !== 'aurora' || [...a.getContext('2d').getImageData(1240, 170, 1, 1).data].join() === [...c.getContext('2d').getImageData(1240, 170, 1, 1).data].join(),
        };
      }
      return out;
    });
    for (const [scene, result] of Object.entries(scenes)) {
      assert.ok(result.same, `${scene} paints the same pixels twice`);
      assert.ok(result.otherSeedDiffers, `${scene} changes with the seed`);
      assert.ok(result.moonKept, `${scene} keeps its fixed elements`);
      expectGolden(`scene:${scene}:140:7`, { calls: result.calls, callCount: result.callCount });
    }

    const pixelArt = await page.evaluate(async () => {
      const { contourSegments, topoMaskURL, master, cachedMasterKeys } = await import('/js/art.js');
      const { headPixels, headURL, pixelLogo } = await import('/js/pixel.js');
      const { icon, ICON_NAMES, brandMark } = await import('/js/icons.js');
      const segments = contourSegments();
      const url = await topoMaskURL({ w: 200, h: 120 });
      for (let hue = 0; hue < 13; hue++) master('neon', hue, 99);
      const keys = cachedMasterKeys().filter((k) => k.endsWith(':99'));
      return {
        contour: { count: segments.length, text: segments.slice(0, 40).map((s) => s.map((v) => v.toFixed(3)).join(',')).join(';') },
        contourAll: segments.map((s) => s.map((v) => v.toFixed(2)).join(',')).join(';'),
        topoIsBlob: url.startsWith('blob:'),
        cacheKeys: keys,
        heads: Object.fromEntries(['Player', 'Steve', 'aurora-survival-player', 'x'].map((n) => [n, headPixels(n).join(' ')])),
        emptyIsPlayer: headURL('') === headURL('Player'),
        logo: String(pixelLogo('Hi-1?', { block: 4, hue: 30 })).replace(/plg\d+/g, 'plgN'),
        emptyLogo: String(pixelLogo('', { block: 10 })).match(/viewBox="([^"]+)"/)[1],
        icons: ICON_NAMES.map((n) => String(icon(n, 20))).join('\n'),
        iconCount: ICON_NAMES.length,
        gear: String(icon('settings', 24)),
        unknownIcon: String(icon('no-such-icon', 16)),
        brand: String(brandMark(30)),
      };
    });
    assert.ok(pixelArt.topoIsBlob);
    assert.equal(pixelArt.cacheKeys.length, 12, 'the cache holds at most twelve masters');
    assert.ok(!pixelArt.cacheKeys.includes('neon:0:99'), 'the first master made is the first dropped');
    assert.ok(pixelArt.emptyIsPlayer, 'an empty name has the head of "Player"');
    assert.equal(pixelArt.emptyLogo, '0 0 16.0 83.0', 'an empty logo is one cell wide plus padding');
    assert.equal(pixelArt.iconCount, 56);
    assert.match(pixelArt.unknownIcon, /^<svg class="i i-no-such-icon"[^>]*><\/svg>$/);
    expectGolden('contour', { count: pixelArt.contour.count, first: pixelArt.contour.text, all: sha(pixelArt.contourAll) });
    expectGolden('heads', Object.fromEntries(Object.entries(pixelArt.heads).map(([n, p]) => [n, sha(p)])));
    expectGolden('pixelLogo', pixelArt.logo);
    expectGolden('icons', sha(pixelArt.icons));
    expectGolden('gear', pixelArt.gear);
    expectGolden('brandMark', pixelArt.brand);
    await context.close();
  });
});

describe('sign-in screen', () => {
  test('shows the methods the catalog allows', async () => {
    const { page, context, record, fire } = await openPages(rig, { backend: fakeBackend(bootHandlers()) });
    await ready(record, '[ui:info] ready: sign-in view');
    const cases = [
      ['password only', { password: true }, { tabs: 0, user: 1, offline: 0, msa: 0, intro: 'Sign in with your Hearthlode account.' }],
      ['offline only', { offline: true }, { tabs: 0, user: 0, offline: 1, msa: 0, intro: 'Pick a name to play offline.' }],
      ['nothing turned on', {}, { tabs: 0, user: 0, offline: 1, msa: 0, intro: 'Pick a name to play offline.' }],
      ['Microsoft only', { microsoft: true }, { tabs: 0, user: 0, offline: 0, msa: 1, msaPrimary: true, intro: 'Sign in with the Microsoft account you play Minecraft with.' }],
      ['password and Microsoft', { password: true, microsoft: true }, { tabs: 0, user: 1, offline: 0, msa: 1, msaPrimary: false, divider: 1, intro: 'Sign in with your Hearthlode account.' }],
      ['password and offline', { password: true, offline: true }, { tabs: 2, user: 1, offline: 1, msa: 0, intro: 'Sign in with your Hearthlode account.' }],
      ['Microsoft and offline', { microsoft: true, offline: true }, { tabs: 2, user: 0, offline: 1, msa: 1, msaPrimary: true, intro: 'Sign in with the Microsoft account you play Minecraft with.' }],
    ];
    let name = 0;
    for (const [what, auth, want] of cases) {
      // A new name each time changes the sign-in signature, so the view is rebuilt.
      const next = catalogWith(auth, { name: `Hearthlode${'\u200b'.repeat(name++)}` });
      await fire('catalog:updated', next);
      const view = page.locator('.login-view:not(.view-leave)');
      await waitFor(async () => (await view.count()) === 1 && (await page.locator('.login-view').count()) >= 1, 3000, what);
      const got = {
        tabs: await view.locator('.chip-tab').count(),
        user: await view.locator('[name=username]').count(),
        offline: await view.locator('[name=player]').count(),
        msa: await view.locator('[data-msa]').count(),
        intro: (await view.locator('.intro').textContent()).replace(/\u200b/g, ''),
      };
      if (want.msa) got.msaPrimary = await view.locator('[data-msa]').evaluate((b) => b.classList.contains('btn-primary'));
      if ('divider' in want) got.divider = await view.locator('.divider').count();
      assert.deepEqual(got, want, what);
      await page.waitForTimeout(50);
    }
    // A link's label from the catalog turns nothing around in the footer.
    await fire('catalog:updated', catalogWith({ offline: true }, { links: [{ label: '\u202Egnp.exe', url: 'https://example.org/a', icon: 'rules' }] }));
    await waitFor(async () => (await page.locator('.login-view:not(.view-leave) [data-link]').count()) === 1, 3000, 'the footer link');
    assert.equal(await readsInOrder(page, '.login-view:not(.view-leave) .login-foot', ['gnp', 'exe', 'v0']), 'in order');
    await context.close();
  });

  test('the last tab is restored on the next start only when it was offline', async () => {
    const backend = fakeBackend(bootHandlers());
    const { page, context, record } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: sign-in view');
    assert.equal(await page.locator('.chip-tab.is-active').textContent(), 'Account');
    await page.click('[data-tab=offline]');
    assert.equal(await page.evaluate(() => document.activeElement?.name), 'player', 'a click focuses the first field');
    assert.equal(await page.textContent('.intro'), 'Pick a name to play offline.');
    assert.equal(await page.evaluate(() => localStorage.getItem('launcher:signInTab')), 'offline');
    await page.reload();
    await waitFor(() => record.logs.filter((l) => l.includes('ready')).length === 2, 30000, 'second boot');
    await page.waitForSelector('.login-view .chip-tab.is-active');
    assert.equal(await page.locator('.chip-tab.is-active').textContent(), 'Offline');
    assert.ok(await page.locator('[data-pane=account]').evaluate((p) => p.inert && p.classList.contains('is-off')));
    await context.close();
  });

  test('each control the Tab key reaches shows that it has the focus, Remember me too', async () => {
    const { page, context, record } = await openPages(rig, { backend: fakeBackend(bootHandlers()) });
    await ready(record, '[ui:info] ready: sign-in view');
    await animationsDone(page, '.login-card');
    const seen = (what) => ({ what, marked: true, onTop: true });
    const cases = [
      ['Account', ['username', 'password', 'Show password', 'Sign in', 'remember']],
      ['Offline', ['player', 'Play offline', 'remember']],
    ];
    for (const [tab, stops] of cases) {
      if (tab === 'Offline') await page.click('[data-tab=offline]');
      await waitFor(async () => (await focusSeen(page)).what === stops[0], 3000, `${tab}: the first field`);
      const walk = [await focusSeen(page)];
      for (let i = 1; i < stops.length; i++) {
        await page.keyboard.press('Tab');
        walk.push(await focusSeen(page));
      }
      assert.deepEqual(walk, stops.map(seen), tab);
    }
    await animationsDone(page, '.card-main');
    await screenshot(page, 'sign-in-remember-me-focused');
    await context.close();
  });

  test('password sign-in: empty fields stay home, failures say why, a second submit is ignored', async () => {
    let release;
    const session = { kind: 'password', username: 'Alex', uuid: 'u-1', skin: null };
    const answers = [
      () => { throw 'Wrong username or password'; },
      () => { throw 'The server can’t be reached'; },
      () => new Promise((resolve) => { release = () => resolve(session); }),
    ];
    const backend = fakeBackend(bootHandlers({
      login_password: () => answers.shift()(),
      textures_mine: () => ({ skin: null, cape: null }),
      logout: () => null,
    }));
    const { page, context, record } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: sign-in view');
    const logins = () => backend.calls.filter((c) => c.cmd === 'login_password');

    const focusOn = (name) => waitFor(() => page.evaluate((n) => document.activeElement?.name === n, name), 3000, `focus on ${name}`);
    await page.click('[data-submit]');
    await focusOn('username');
    await page.fill('[name=username]', ' Alex ');
    await page.press('[name=username]', 'Enter');
    await focusOn('password');
    assert.equal(logins().length, 0, 'empty fields never reach the native side');
    assert.ok(await page.locator('.login-card.shake').count());

    await page.fill('[name=password]', 'hunter2');
    await page.click('[data-submit]');
    await page.waitForSelector('.toast.tone-error');
    assert.equal(await page.textContent('.toast .toast-title'), 'Couldn’t sign in');
    assert.equal(await page.textContent('.toast .toast-body'), 'Wrong username or password');
    assert.equal(await page.evaluate(() => document.activeElement?.name), 'password');

    await page.click('[data-submit]');
    await waitFor(async () => (await page.locator('.toast .toast-title', { hasText: 'Sign-in unavailable' }).count()) === 1, 3000, 'second toast');
    await focusOn('username');

    await page.click('[data-submit]');
    await waitFor(() => logins().length === 3, 3000, 'third attempt');
    assert.ok(await page.locator('[data-submit].is-loading').count(), 'the spinner shows while waiting');
    await page.press('[name=password]', 'Enter');
    await page.evaluate(() => document.querySelector('[data-pane=account]').requestSubmit());
    assert.equal(logins().length, 3, 'a submit while busy is ignored');
    assert.deepEqual(logins()[2].args, { username: ' Alex ', password: 'hunter2', remember: true });
    release();
    await page.waitForSelector('.shell-view');
    assert.equal(await page.textContent('.account-text b'), 'Alex');
    await context.close();
  });

  test('offline sign-in sends the name as typed and shows a refusal', async () => {
    const backend = fakeBackend(bootHandlers({
      login_offline: ({ username }) => {
        if (username.trim().length < 3) throw 'Pick a name of 3 to 16 letters, digits or underscores';
        return { kind: 'offline', username: username.trim(), uuid: 'u-2', skin: null };
      },
    }));
    const { page, context, record } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: sign-in view');
    await page.click('[data-tab=offline]');
    await page.click('.remember');
    await page.fill('[name=player]', 'ab');
    await page.press('[name=player]', 'Enter');
    await page.waitForSelector('.toast.tone-error');
    assert.equal(await page.textContent('.toast .toast-title'), 'Pick a player name');
    assert.equal(await page.textContent('.toast .toast-body'), 'Pick a name of 3 to 16 letters, digits or underscores');
    await page.fill('[name=player]', 'Steve_2');
    await page.click('[data-offline]');
    await page.waitForSelector('.shell-view');
    const calls = backend.calls.filter((c) => c.cmd === 'login_offline').map((c) => c.args);
    assert.deepEqual(calls, [{ username: 'ab', remember: false }, { username: 'Steve_2', remember: false }]);
    await context.close();
  });

  test('Microsoft sign-in: code card, progress steps, a silent cancel, the error card, success', async () => {
    const waits = [];
    const backend = fakeBackend(bootHandlers({
      get_catalog: () => catalogWith({ microsoft: true, password: false, offline: true }),
      msa_begin: (() => {
        let n = 0;
        return () => ({ userCode: `CODE${++n}XY`, verificationUri: 'https://www.microsoft.com/link', expiresIn: 900, interval: 5 });
      })(),
      msa_finish: () => new Promise((resolve, reject) => waits.push({ resolve, reject })),
      msa_cancel: () => { waits.at(-1).reject('cancelled'); return null; },
      open_url: () => null,
    }));
    const { page, context, record, fire } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: sign-in view');
    await page.click('[data-msa]');
    await page.waitForSelector('.msa-card .code');
    assert.equal(await page.textContent('.msa-card .code'), 'CODE1XY');
    assert.equal(await page.textContent('.msa-text b'), 'www.microsoft.com/link');
    await waitFor(() => waits.length === 1, 3000, 'msa_finish');
    assert.deepEqual(backend.calls.find((c) => c.cmd === 'msa_finish').args, { remember: true });

    for (const [payload, text] of [['xbox', 'Signing in to Xbox Live…'], ['surprise', 'Signing in to Xbox Live…'], ['minecraft', 'Logging in to Minecraft…'], ['profile', 'Loading your profile…'], ['skin', 'Almost there…']]) {
      await fire('msa:progress', payload);
      assert.equal(await page.textContent('[data-status]'), text, payload);
    }

    await page.click('[data-open]');
    await waitFor(() => backend.calls.some((c) => c.cmd === 'open_url'), 3000, 'open_url');
    assert.deepEqual(backend.calls.find((c) => c.cmd === 'open_url').args, { url: 'https://www.microsoft.com/link' });

    await page.click('[data-cancel]');
    await page.waitForSelector('.card-main:not([hidden])');
    assert.equal(await page.locator('.toast.tone-error').count(), 0, 'a cancel stays silent');
    await fire('msa:progress', 'xbox'); // no longer followed

    await page.click('[data-msa]');
    await page.waitForSelector('.msa-card:not([hidden]) .code');
    assert.equal(await page.textContent('.msa-card .code'), 'CODE2XY', 'the next attempt starts a fresh code');
    await waitFor(() => waits.length === 2, 3000, 'second msa_finish');
    waits[1].reject('This Microsoft account doesn’t own Minecraft: Java Edition');
    await page.waitForSelector('.msa-error');
    assert.equal(await page.textContent('.msa-error'), 'This Microsoft account doesn’t own Minecraft: Java Edition');
    assert.match(await page.textContent('.msa-head'), /Sign-in didn’t work/);

    await page.click('[data-retry]');
    await waitFor(() => waits.length === 3, 3000, 'third msa_finish');
    waits[2].resolve({ kind: 'microsoft', username: 'Notch', uuid: 'u-3', skin: null });
    await page.waitForSelector('.shell-view');
    assert.equal(backend.calls.filter((c) => c.cmd === 'msa_begin').length, 3);
    await context.close();
  });

  test('reduced motion keeps the live scene still; otherwise it moves', async () => {
    const sample = async (reducedMotion) => {
      const { page, context, record } = await openPages(rig, { backend: fakeBackend(bootHandlers()), reducedMotion });
      await ready(record, '[ui:info] ready: sign-in view');
      const snap = () => page.evaluate(() => ({
        aurora: document.querySelector('.ls-mid').toDataURL(),
        px: document.querySelector('.login-scene').style.getPropertyValue('--px'),
      }));
      const first = await snap();
      await page.mouse.move(900, 600);
      await page.waitForTimeout(700);
      const second = await snap();
      await context.close();
      return { auroraMoved: first.aurora !== second.aurora, parallax: second.px };
    };
    const still = await sample('reduce');
    assert.deepEqual(still, { auroraMoved: false, parallax: '' });
    const moving = await sample('no-preference');
    assert.ok(moving.auroraMoved, 'the aurora moves without reduced motion');
    assert.ok(Number(moving.parallax) > 0, 'the parallax follows the pointer');
  });

  test('painted without compositing, the live scene moves only its particles, each in a small canvas', async () => {
    const { page, context, record } = await openPages(rig, { backend: fakeBackend(bootHandlers()), init: paintsFlat });
    await ready(record, '[ui:info] ready: sign-in view');
    await page.waitForTimeout(1500); // the entrance
    const aurora = () => page.evaluate(() => document.querySelector('.ls-mid').toDataURL());
    const before = await aurora();
    await page.evaluate(() => { window.__drawsSeen = new Set(); });
    await page.waitForTimeout(2000);
    const drawn = await page.evaluate(() => [...window.__drawsSeen]);
    // Every frame of a canvas over the scene would repaint the whole window:
    // the aurora stands still, and the particles draw into cells.
    assert.equal(await aurora(), before, 'the aurora stands still');
    assert.ok(drawn.length > 0, 'the particles move');
    assert.deepEqual(drawn.filter((size) => size.split('x').some((side) => Number(side) > 96)), []);
    const cells = await page.$$eval('.ls-fx canvas', (nodes) => nodes.map((n) => n.getBoundingClientRect())
      .map((r) => [r.width, r.height]));
    assert.deepEqual(cells, Array(4).fill([96, 96]));
    // A particle under the card is never seen, yet its frames would repaint
    // the card: the particles keep to the scene left of it.
    const [particles, card] = await page.$$eval('.ls-fx, .login-card', (nodes) => nodes.map((n) => n.getBoundingClientRect()));
    assert.ok(particles.right <= card.left + 1, `the particles reach x ${particles.right}, the card starts at ${card.left}`);
    assert.ok(particles.right >= card.left - 24, `the particles stop at x ${particles.right}, short of the card at ${card.left}`);
    await screenshot(page, 'sign-in-painted-flat');
    assert.deepEqual(record.errors, []);
    await context.close();
  });

  test('signs in offline through the real core', async () => {
    const backend = await coreBackend();
    try {
      const { page, context, record } = await openPages(rig, { backend });
      await ready(record, '[ui:info] ready: sign-in view');
      await page.click('[data-tab=offline]');
      await page.fill('[name=player]', 'Alex_7');
      await page.click('[data-offline]');
      await page.waitForSelector('.shell-view', { timeout: 15000 });
      assert.equal(await page.textContent('.account-text b'), 'Alex_7');
      await context.close();
    } finally {
      await backend.close();
    }
  });
});

describe('screenshots', () => {
  test('each sign-in tab and the Microsoft code card', async () => {
    const backend = fakeBackend(bootHandlers({
      get_catalog: () => catalogWith({ password: true, microsoft: true, offline: true }, {
        links: [{ label: 'Website', url: 'https://example.com/', icon: 'website' }, { label: 'Discord', url: 'https://example.com/chat', icon: 'discord' }],
      }),
      msa_begin: () => ({ userCode: 'HLD7-QK2F', verificationUri: 'https://www.microsoft.com/link', expiresIn: 900, interval: 5 }),
      msa_finish: () => new Promise(() => {}),
    }));
    const { page, context, record } = await openPages(rig, { backend, reducedMotion: 'reduce', clock: new Date('2024-06-01T12:00:00Z') });
    await page.clock.runFor(2000);
    await ready(record, '[ui:info] ready: sign-in view');
    await page.clock.runFor(2000);
    await screenshot(page, 'sign-in-account');
    await page.click('[data-tab=offline]');
    await page.clock.runFor(1000);
    await screenshot(page, 'sign-in-offline');
    await page.click('[data-tab=account]');
    await page.click('[data-msa]');
    await page.waitForSelector('.msa-card .code');
    await page.clock.runFor(1000);
    await screenshot(page, 'sign-in-microsoft-code');
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    await page.clock.runFor(500);
    await screenshot(page, 'sign-in-microsoft-code-light');
    await context.close();
  });
});
