// The main screen and its pages in the browser, with the launch and update
// events scripted by the test: the Play buttons through a whole launch, the
// failure toasts and dialogs, the crash dialog, the update card and notice,
// debounced settings saving, Library membership and the removal dialog, the
// navigation, search and Help. Writes screenshots for people to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  bootHandlers, coreBackend, fakeBackend, focusSeen, gameServices, launchBrowser, openPages, paintsFlat, sampleCatalog, screenshot, waitFor,
} from './rig.mjs';
import {
  article, hostileCatalog, hostileFriends, hostileHits, readsInOrder, TEXTS, unfit,
} from './texts.mjs';

let rig;
before(async () => { rig = await launchBrowser(); });
after(async () => { await rig?.close(); });

const SESSION = { kind: 'offline', username: 'Alex', uuid: '0b1c2d3e-0000-4000-8000-00000000abcd', skin: null };
const AURORA = 'aurora-survival';
const ISLES = 'skyward-isles';
const ARENA = 'arena-classic';

// A command answer the test releases by hand.
const gate = () => {
  let release;
  const promise = new Promise((resolve, reject) => { release = { resolve, reject }; });
  return { promise, ...release };
};

const installedMap = (...ids) => Object.fromEntries(ids.map((id) => [id, { version: 'v', installedAt: 1 }]));

// The main screen of a signed-in player, on the Servers page.
const mainScreen = async (overrides = {}, { theme = 'dark', settings = {}, reducedMotion = 'reduce', init } = {}) => {
  const backend = fakeBackend(bootHandlers({
    restore_session: () => SESSION,
    get_settings: () => ({ ...bootHandlers().get_settings(), theme, ...settings }),
    packs_list: () => [],
    update_status: () => ({ state: 'off' }),
    launch_profile: () => null,
    cancel_launch: () => null,
    stop_game: () => null,
    save_settings: ({ settings: s }) => s,
    open_profile_folder: () => null,
    ...overrides,
  }));
  const opened = await openPages(rig, { backend, reducedMotion, init });
  await waitFor(() => opened.record.logs.includes('[ui:info] ready: app view'), 30000, 'the main screen');
  await opened.page.waitForSelector('.home-page .carousel');
  const { page } = opened;
  const calls = (cmd) => backend.calls.filter((c) => c.cmd === cmd);
  const button = (id, root = '.srv-grid') => page.locator(`${root} [data-play="${id}"]`);
  const look = (id, root) => button(id, root).evaluate((b) => ({
    mode: b.dataset.state, text: b.querySelector('.play-txt').textContent, label: b.getAttribute('aria-label'),
    disabled: b.disabled, p: b.style.getPropertyValue('--p'), armed: b.classList.contains('is-armed'),
  }));
  const toasts = () => page.$$eval('.toasts > .toast:not(.out)', (nodes) => nodes.map((n) => [
    n.querySelector('.toast-title')?.textContent ?? '', n.querySelector('.toast-body')?.textContent ?? '']));
  const settled = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  return { ...opened, backend, calls, button, look, toasts, settled };
};

const progress = (profileId, stage, percent, extra = {}) => ({
  profileId, stage, percent, downloadedMb: 0, totalMb: 0, speedMbps: 0, detail: '', ...extra,
});

describe('launch controls', () => {
  test('the Play buttons follow a launch from install to running, stop and exit', async () => {
    // After the launch the installed map has the profile.
    let lists = 0;
    const s = await mainScreen({ list_installed: () => (++lists === 1 ? {} : installedMap(AURORA)) });
    const { page, fire, look, button, calls } = s;
    s.backend.calls.length = 0;
    assert.deepEqual(await look(AURORA), { mode: 'install', text: 'Install', label: 'Install and play', disabled: false, p: '0', armed: false });

    await button(AURORA).click();
    assert.deepEqual(calls('launch_profile').map((c) => c.args), [{ profileId: AURORA }]);
    assert.equal((await look(AURORA)).text, 'Preparing 0%', 'busy before the native side answers');

    const rows = [
      ['check stage', progress(AURORA, 'check', 3.9), { mode: 'busy', text: 'Preparing 3%', label: 'Cancel launch', p: '0.039' }],
      ['download stage', progress(AURORA, 'download', 42.7), { mode: 'busy', text: 'Downloading 42%', p: '0.427' }],
      ['unknown stage', progress(AURORA, 'natives', 80), { mode: 'busy', text: 'Preparing 80%' }],
      ['start stage', progress(AURORA, 'start', 99.99), { mode: 'busy', text: 'Starting 99%' }],
    ];
    for (const [name, payload, want] of rows) {
      await fire('launch:progress', payload);
      const got = await look(AURORA);
      for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${name}: ${k}`);
      const other = await look(ISLES);
      assert.equal(other.mode, 'blocked', name);
      assert.equal(other.disabled, true, name);
    }

    // Another profile's Play only warns while a launch is active.
    await page.evaluate(async (id) => (await import('/js/launch.js')).play(id), ISLES);
    assert.deepEqual((await s.toasts()).at(-1), ['Minecraft is already running', 'Close it before starting another profile.']);
    assert.equal(calls('launch_profile').length, 1);

    s.backend.calls.length = 0;
    await fire('launch:done', { profileId: AURORA });
    await waitFor(async () => (await s.toasts()).some(([t]) => t === 'Minecraft is running'), 3000, 'the running toast');
    assert.deepEqual((await s.toasts()).find(([t]) => t === 'Minecraft is running'), ['Minecraft is running', 'Aurora Survival · Fabric 1.20.1']);
    assert.equal(calls('list_installed').length, 1);
    assert.deepEqual(await look(AURORA), { mode: 'done', text: 'Launched', label: 'Play', disabled: false, p: '1', armed: false });
    assert.equal((await look(ISLES)).mode, 'blocked');
    // The launched profile joined the Library.
    await waitFor(() => calls('save_settings').length === 1, 3000, 'the Library save');
    assert.deepEqual(calls('save_settings')[0].args.settings.library, [AURORA]);

    await waitFor(async () => (await look(AURORA)).mode === 'running', 4000, 'done to turn into running');
    assert.deepEqual(await look(AURORA), { mode: 'running', text: 'Playing', label: 'Stop Minecraft', disabled: false, p: '1', armed: false });

    // Stopping takes two clicks within 3 s.
    await button(AURORA).click();
    assert.deepEqual(await look(AURORA), { mode: 'running', text: 'Stop?', label: 'Stop Minecraft', disabled: false, p: '1', armed: true });
    assert.equal(calls('stop_game').length, 0, 'one click only arms');
    await button(AURORA).click();
    assert.equal(calls('stop_game').length, 1);

    await fire('game:exited', { profileId: AURORA, code: 0, crashed: false, logTail: [] });
    assert.deepEqual((await s.toasts()).at(-1), ['Minecraft closed', 'Aurora Survival']);
    assert.equal((await look(AURORA)).mode, 'ready');
    assert.equal((await look(ISLES)).mode, 'install');
    assert.deepEqual(s.record.errors, []);
    await s.context.close();
  });

  test('a busy button cancels; an armed stop disarms after 3 s; a refused launch returns the button', async () => {
    const refusal = { text: 'Minecraft is already starting' };
    const s = await mainScreen({ launch_profile: () => { if (refusal.text) throw refusal.text; return null; } });
    const { fire, look, button, calls } = s;

    await button(AURORA).click();
    await waitFor(async () => (await look(AURORA)).mode === 'install', 3000, 'the refused launch to return the button');
    assert.deepEqual((await s.toasts()).at(-1), ['Couldn’t start Minecraft', 'Minecraft is already starting']);

    refusal.text = '';
    await button(AURORA).click();
    await fire('launch:progress', progress(AURORA, 'download', 10));
    await button(AURORA).click();
    assert.equal(calls('cancel_launch').length, 1, 'the second click cancels');
    assert.equal((await look(AURORA)).mode, 'busy', 'busy until the cancel is confirmed');
    await fire('launch:cancelled', { profileId: AURORA });
    assert.equal((await look(AURORA)).mode, 'install');
    assert.deepEqual((await s.toasts()).at(-1), ['Launch cancelled', 'Aurora Survival']);

    await fire('launch:done', { profileId: ISLES });
    await waitFor(async () => (await look(ISLES)).mode === 'running', 5000, 'running');
    await button(ISLES).click();
    assert.equal((await look(ISLES)).text, 'Stop?');
    await waitFor(async () => (await look(ISLES)).text === 'Playing', 4500, 'the arm to lapse');
    assert.equal(calls('stop_game').length, 0);

    // The info card and the grid both hold the shown profile's Play button:
    // each lapses 3 s after its own arming.
    const shown = await s.page.getAttribute('.info-card [data-play]', 'data-play');
    await fire('game:exited', { profileId: ISLES, code: 0, crashed: false, logTail: [] });
    await fire('launch:done', { profileId: shown });
    await waitFor(async () => (await look(shown)).mode === 'running', 5000, 'running');
    await button(shown, '.info-card').click();
    await s.page.waitForTimeout(1500);
    await button(shown).click();
    assert.deepEqual([(await look(shown, '.info-card')).text, (await look(shown)).text], ['Stop?', 'Stop?']);
    await waitFor(async () => (await look(shown, '.info-card')).text === 'Playing', 2500, 'the first arming to lapse');
    assert.equal((await look(shown)).text, 'Stop?', 'the second arming still holds');
    await waitFor(async () => (await look(shown)).text === 'Playing', 2500, 'the second arming to lapse');
    assert.equal(calls('stop_game').length, 0);
    await s.context.close();
  });

  test('launch:done goes out before list_installed, so a failing list cannot leave the buttons busy', async () => {
    const s = await mainScreen({ list_installed: (() => { let n = 0; return () => { n += 1; if (n > 1) throw 'The data folder is unreadable'; return {}; }; })() });
    const { fire, look, button } = s;
    await button(AURORA).click();
    await fire('launch:progress', progress(AURORA, 'start', 99));
    await fire('launch:done', { profileId: AURORA });
    await waitFor(async () => (await s.toasts()).some(([t]) => t === 'Something went wrong'), 3000, 'the unhandled failure');
    assert.deepEqual((await s.toasts()).find(([t]) => t === 'Something went wrong'), ['Something went wrong', 'The data folder is unreadable']);
    assert.equal((await look(AURORA)).mode, 'done');
    assert.equal((await look(ISLES)).mode, 'blocked', 'the game runs, so the others wait');
    await waitFor(async () => (await look(AURORA)).mode === 'running', 4000, 'running after the done timer');
    await s.context.close();
  });

  test('failures: one short line is a toast, anything more is a dialog with the log tail', async () => {
    const s = await mainScreen();
    const { page, fire } = s;
    const dialog = () => page.evaluate(() => {
      const d = document.querySelector('.overlay:not(.out) .dialog');
      return d && { title: d.querySelector('h2').textContent, first: d.querySelector('p').textContent, tail: d.querySelector('.log-tail')?.textContent ?? null, focused: document.activeElement?.textContent.trim() };
    });
    const cases = [
      ['one short line', 'Unknown profile', { toast: ['Couldn’t start Minecraft', 'Unknown profile'] }],
      ['a line of 140 characters', 'x'.repeat(140), { dialog: { first: 'x'.repeat(140), tail: null } }],
      ['several lines', 'Minecraft exited right away\n[main] Error: boom\nCaused by: nothing', { dialog: { first: 'Minecraft exited right away', tail: '[main] Error: boom\nCaused by: nothing' } }],
    ];
    for (const [name, error, want] of cases) {
      await fire('launch:failed', { profileId: AURORA, error });
      if (want.toast) {
        assert.deepEqual((await s.toasts()).at(-1), want.toast, name);
        assert.equal(await dialog(), null, name);
      } else {
        await waitFor(async () => (await dialog())?.focused === 'OK', 6000, `${name}: the dialog with OK focused`);
        assert.deepEqual(await dialog(), { title: 'Couldn’t start Minecraft', ...want.dialog, focused: 'OK' }, name);
        await page.keyboard.press('Escape');
        await waitFor(async () => (await dialog()) === null, 2000, 'the dialog to close');
      }
    }
    await s.context.close();
  });

  test('the crash dialog shows the code and the log tail and opens the profile folder', async () => {
    const s = await mainScreen({}, { reducedMotion: 'no-preference' });
    const { page, fire, calls } = s;
    const read = () => page.evaluate(() => {
      const d = document.querySelector('.overlay:not(.out) .crash-dialog');
      return d && [d.querySelector('h2').textContent, d.querySelector('p').textContent, d.querySelector('.log-tail').textContent];
    });
    await fire('launch:done', { profileId: ISLES });
    await fire('game:exited', { profileId: ISLES, code: null, crashed: true, logTail: [] });
    await waitFor(read, 2000, 'the crash dialog');
    assert.deepEqual(await read(), ['Minecraft crashed', 'The game exited with code unknown. The end of its log:', 'No output.']);
    await page.keyboard.press('Escape');
    await waitFor(async () => (await read()) === null, 2000, 'close');
    // The first run's toast has long gone by the time a player plays again.
    await page.$$eval('.toast-x', (xs) => xs.forEach((x) => x.click()));

    const tail = ['[12:00:01] [Render thread/INFO]: Setting user: Alex', '[12:00:04] [Render thread/ERROR]: Unreported exception thrown!',
      'java.lang.IllegalStateException: Mod skyward-core needs a newer loader', '\tat net.minecraft.client.main.Main.main(Main.java:211)'];
    await fire('launch:done', { profileId: ISLES });
    await fire('game:exited', { profileId: ISLES, code: 1, crashed: true, logTail: tail });
    await waitFor(read, 2000, 'the crash dialog');
    assert.deepEqual(await read(), ['Minecraft crashed', 'The game exited with code 1. The end of its log:', tail.join('\n')]);
    await page.waitForTimeout(700);
    await screenshot(page, 'crash-dialog');
    await page.click('.crash-dialog [data-open-folder]');
    assert.deepEqual(calls('open_profile_folder').map((c) => c.args), [{ profileId: ISLES }]);
    await s.context.close();
  });

  test('a log tail taller than its block opens at its last line, where the error is', async () => {
    const s = await mainScreen({}, { reducedMotion: 'no-preference' });
    const { page, fire } = s;
    const trace = (n) => Array.from({ length: n }, (_, i) => `\tat net.minecraft.client.renderer.LevelRenderer.renderLevel(LevelRenderer.java:${1000 + i})`);
    const classpath = `java.lang.NoClassDefFoundError: ${'net/fabricmc/loader/impl/launch/knot/KnotClassDelegate$Metadata;'.repeat(6)}`;
    const cases = [
      ['a crash with sixty lines', '.crash-dialog',
        () => fire('game:exited', { profileId: ISLES, code: 1, crashed: true, logTail: [...trace(59), 'Caused by: the last line'] })],
      ['a start failure whose six lines wrap', '.launch-failure',
        () => fire('launch:failed', { profileId: ISLES, error: `Minecraft exited right away (code 1).\n${[...Array(5).fill(classpath), `${classpath} Caused by: the last line`].join('\n')}` })],
    ];
    for (const [name, dialog, open] of cases) {
      await fire('launch:done', { profileId: ISLES });
      await open();
      await page.waitForSelector(`.overlay:not(.out) ${dialog}`);
      await s.settled();
      // Where the last characters are drawn, against the block's visible box.
      const seen = await page.$eval(`.overlay:not(.out) ${dialog} .log-tail`, (pre) => {
        const text = pre.firstChild;
        const range = document.createRange();
        range.setStart(text, text.length - 'the last line'.length);
        range.setEnd(text, text.length);
        const end = range.getBoundingClientRect();
        const box = pre.getBoundingClientRect();
        return { scrolls: pre.scrollHeight > pre.clientHeight + 20, endInView: end.top >= box.top && end.bottom <= box.bottom + 0.5 };
      });
      assert.deepEqual(seen, { scrolls: true, endInView: true }, name);
      // The keyboard reaches the block, shows where it is, and reads up from the end.
      const log = page.locator(`.overlay:not(.out) ${dialog} .log-tail`);
      for (let i = 0; i < 4 && !(await log.evaluate((pre) => pre === document.activeElement)); i++) await page.keyboard.press('Tab');
      assert.deepEqual({ ...(await focusSeen(page)), what: await log.getAttribute('aria-label') !== null },
        { what: true, marked: true, onTop: true }, `${name}: Tab reaches the log`);
      const top = () => log.evaluate((pre) => pre.scrollTop);
      // Scrolling by key is smooth, and a software-painted page may take a
      // while to start it: a key not answered in a second is pressed again.
      const press = async (key, holds, what) => {
        for (let tries = 0; !(await holds()); tries++) {
          assert.ok(tries < 8, `${name}: ${what}`);
          await page.keyboard.press(key);
          await waitFor(holds, 1000, what).catch(() => {});
        }
      };
      const end = await top();
      await press('PageUp', async () => (await top()) < end - 50, 'Page Up scrolls up');
      await press('Home', async () => (await top()) === 0, 'Home reaches the first line');
      await press('End', async () => (await top()) === end, 'End comes back to the last');
      await page.waitForTimeout(700);
      await screenshot(page, `log-tail-end-${dialog.slice(1)}`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.overlay', { state: 'detached' });
    }
    await s.context.close();
  });
});

describe('self-update', () => {
  test('the card follows downloading and installing; ready asks once per version; failures speak only after a card', async () => {
    const s = await mainScreen({ update_status: () => ({ state: 'idle' }), update_restart: () => { throw 'Close Minecraft first.'; } });
    const { page, fire } = s;
    const card = () => page.evaluate(() => {
      const c = document.querySelector('.update-card:not(.out)');
      return c && { title: c.querySelector('.toast-title').textContent, detail: c.querySelector('.update-detail').textContent,
        unknown: c.querySelector('.update-bar').classList.contains('is-unknown'), p: c.querySelector('.update-bar').style.getPropertyValue('--p') };
    });
    const notices = () => page.$$eval('.notice:not(.out)', (n) => n.map((x) => x.querySelector('.toast-title').textContent));

    // A failed check with no download under way stays quiet.
    await fire('update:status', { state: 'failed', message: 'No network' });
    assert.deepEqual(await s.toasts(), []);

    const rows = [
      [{ state: 'downloading', version: '0.2.0', percent: 25, downloaded: 5242880, total: 20971520 }, { title: 'Downloading Hearthlode 0.2.0', detail: '5.0 of 20.0 MB', unknown: false, p: '0.25' }],
      [{ state: 'downloading', version: '0.2.0', percent: 0, downloaded: 1572864, total: null }, { title: 'Downloading Hearthlode 0.2.0', detail: '1.5 MB', unknown: true }],
      [{ state: 'installing', version: '0.2.0' }, { title: 'Installing Hearthlode 0.2.0', detail: 'Almost there…', unknown: false, p: '1' }],
    ];
    for (const [status, want] of rows) {
      await fire('update:status', status);
      const got = await card();
      for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${status.state} ${k}`);
    }
    assert.equal(await page.locator('.update-card').count(), 1, 'one card, updated in place');

    // The card is a toast that stays: five more toasts do not push it out, and
    // the next progress still reaches it.
    await page.evaluate(async () => {
      const { toast } = await import('/js/ui.js');
      for (let i = 1; i <= 5; i += 1) toast({ title: `t${i}`, timeout: 60000 });
    });
    await fire('update:status', { state: 'downloading', version: '0.2.0', percent: 60, downloaded: 6291456, total: 10485760 });
    assert.deepEqual(await card(), { title: 'Downloading Hearthlode 0.2.0', detail: '6.0 of 10.0 MB', unknown: false, p: '0.6' });
    assert.deepEqual((await s.toasts()).map(([t]) => t), ['Downloading Hearthlode 0.2.0', 't3', 't4', 't5']);

    await fire('update:status', { state: 'ready', version: '0.2.0' });
    await waitFor(async () => (await card()) === null, 2000, 'the card to go');
    await fire('update:status', { state: 'ready', version: '0.2.0' });
    assert.deepEqual(await notices(), ['Hearthlode 0.2.0 is ready']);
    assert.equal(await page.textContent('.notice .toast-body'), 'Restart the launcher to use it, or it starts next time you open it.');
    await page.click('.notice >> text=Restart now');
    await waitFor(async () => (await s.toasts()).some(([t]) => t === 'Can’t restart yet'), 2000, 'the restart failure');

    await fire('update:status', { state: 'downloading', version: '0.2.1', percent: 50, downloaded: 1, total: 2 });
    await fire('update:status', { state: 'failed', message: 'The signature did not match' });
    assert.deepEqual((await s.toasts()).at(-1), ['The update didn’t install', 'The signature did not match']);
    await s.context.close();
  });

  test('an update already under way at start is followed at once', async () => {
    const s = await mainScreen({ update_status: () => ({ state: 'ready', version: '0.3.0' }) });
    await waitFor(async () => (await s.page.locator('.notice').count()) === 1, 3000, 'the ready notice');
    assert.equal(await s.page.textContent('.notice .toast-title'), 'Hearthlode 0.3.0 is ready');
    await s.context.close();
  });
});

describe('settings and the Library', () => {
  test('ten quick changes make one save; a late answer does not undo a newer change', async () => {
    const answers = [];
    const s = await mainScreen({
      save_settings: ({ settings }) => {
        const g = gate();
        answers.push({ settings, g });
        return g.promise;
      },
    });
    const { page, calls } = s;
    await page.evaluate(async () => {
      const { updateSettings } = await import('/js/prefs.js');
      for (let i = 1; i <= 10; i++) {
        updateSettings({ ramMb: 1000 + i });
        await new Promise((r) => setTimeout(r, 20));
      }
    });
    await waitFor(() => calls('save_settings').length === 1, 3000, 'the one save');
    await page.waitForTimeout(400);
    assert.equal(calls('save_settings').length, 1);
    assert.equal(answers[0].settings.ramMb, 1010);

    // While that save runs the player changes another value; the answer (the
    // native side's normalised copy of the older record) must not undo it.
    await page.evaluate(async () => {
      const { subscribe, state } = await import('/js/state.js');
      const off = subscribe('settings:saved', (detail) => { off(); window.__saved = { detail: detail.ramMb, local: state.settings }; });
      (await import('/js/prefs.js')).updateSettings({ fullscreen: true });
    });
    answers[0].g.resolve({ ...answers[0].settings, ramMb: 1024 });
    const saved = await waitFor(() => page.evaluate(() => window.__saved), 3000, 'settings:saved');
    assert.equal(saved.detail, 1024, 'settings:saved carries the answer');
    assert.equal(saved.local.fullscreen, true, 'the newer change stays');
    assert.equal(saved.local.ramMb, 1010, 'the stale answer was not applied');
    await waitFor(() => answers.length === 2, 3000, 'the second save');
    assert.equal(answers[1].settings.fullscreen, true);
    answers[1].g.resolve({ ...answers[1].settings, ramMb: 1024 });
    await waitFor(() => page.evaluate(async () => (await import('/js/state.js')).state.settings.ramMb === 1024), 2000, 'the answer applied');

    // A failed save keeps the page's values and says so.
    await page.evaluate(async () => (await import('/js/prefs.js')).updateSettings({ ramMb: 3000 }));
    await waitFor(() => answers.length === 3, 3000, 'the third save');
    answers[2].g.reject('The disk is full');
    await waitFor(async () => (await s.toasts()).some(([t]) => t === 'Could not save settings'), 2000, 'the failure toast');
    assert.equal(await page.evaluate(async () => (await import('/js/state.js')).state.settings.ramMb), 3000);
    await s.context.close();
  });

  test('membership: own packs always, hidden never, then packs, installed and added ones', async () => {
    const s = await mainScreen();
    const rows = await s.page.evaluate(async () => {
      const { inLibrary } = await import('/js/prefs.js');
      const { state } = await import('/js/state.js');
      const run = (name, p, { library = [], hidden = [], installed = {} } = {}, want) => {
        state.settings = { ...state.settings, library, libraryHidden: hidden };
        state.installed = installed;
        return [name, inLibrary(p), want];
      };
      return [
        run('an own pack, even when hidden', { id: 'p1', own: true, playerPack: true }, { hidden: ['p1'] }, true),
        run('a friend’s shared pack without being added', { id: 'p2', playerPack: true, shared: true }, {}, true),
        run('a friend’s pack taken out', { id: 'p2', playerPack: true }, { hidden: ['p2'] }, false),
        run('an installed profile', { id: 'c1' }, { installed: { c1: {} } }, true),
        run('an installed profile taken out stays out', { id: 'c1' }, { installed: { c1: {} }, hidden: ['c1'] }, false),
        run('an added profile', { id: 'c2' }, { library: ['c2'] }, true),
        run('a catalog profile nobody added', { id: 'c3' }, {}, false),
      ];
    });
    for (const [name, got, want] of rows) assert.equal(got, want, name);

    // Taking out and adding back through the Servers page's buttons.
    const { page, calls } = s;
    await page.evaluate(async () => {
      const { state } = await import('/js/state.js');
      state.settings = { ...state.settings, library: [], libraryHidden: [] };
      state.installed = {};
    });
    const lib = page.locator(`.srv-card[data-id="${ISLES}"] [data-lib]`);
    await lib.click();
    assert.equal(await lib.getAttribute('aria-label'), 'In your library: click to take it out');
    assert.deepEqual((await s.toasts()).at(-1), ['Added Skyward Isles to your library', 'It’s in the Library, ready to install.']);
    await lib.click();
    assert.equal(await lib.getAttribute('aria-label'), 'Add to library');
    assert.deepEqual((await s.toasts()).at(-1), ['Took Skyward Isles out of your library', '']);
    const lastSaved = () => calls('save_settings').at(-1)?.args.settings;
    await waitFor(() => lastSaved()?.libraryHidden?.includes(ISLES), 3000, 'the save of the taking out');
    assert.deepEqual(lastSaved().library, []);
    assert.deepEqual(lastSaved().libraryHidden, [ISLES]);

    // A profile taken out comes back when its launch succeeds.
    const saves = calls('save_settings').length;
    await s.fire('launch:done', { profileId: ISLES });
    await waitFor(() => calls('save_settings').length === saves + 1, 3000, 'the save after the launch');
    assert.deepEqual(lastSaved().library, [ISLES]);
    assert.deepEqual(lastSaved().libraryHidden, []);
    await s.context.close();
  });

  test('the Library lists, filters and explains an empty shelf', async () => {
    const packs = [
      { id: 'mine-1', name: 'Cozy Farm', gameVersion: '1.21.4', loader: 'Fabric', own: true, shared: true, playerPack: true, modCount: 12, modsMb: 48, hue: 95, art: 'islands' },
      // As the core hands a friend's pack over: `shared` says whether the
      // player shares it, so a friend's is false.
      { id: 'friend-1', name: 'Sky Tech', gameVersion: '1.7.10', loader: 'Forge', shared: false, playerPack: true, ownerName: 'Steve', modCount: 80, modsMb: 310, hue: 200, art: 'neon' },
    ];
    const s = await mainScreen({
      packs_list: () => packs,
      list_installed: () => installedMap(ARENA),
      game_versions: () => [{ id: '1.21.4' }],
      loader_versions: () => [{ version: '0.16.10', stable: true }],
      pack_search: () => [],
      pack_save: ({ pack }) => {
        packs.push({ ...pack, id: 'mine-2', own: true, playerPack: true, modCount: 0, modsMb: 0 });
        return { ...pack, id: 'mine-2' };
      },
    }, { settings: { library: [AURORA] } });
    const { page } = s;
    await page.click('[data-nav="library"]');
    await page.waitForSelector('.library-page .lib-card');
    const names = () => page.$$eval('.library-page .lib-card .lib-name', (n) => n.map((x) => x.textContent));
    const head = () => page.textContent('.library-page .lib-title h1');
    const empty = () => page.evaluate(() => {
      const e = document.querySelector('.library-page .empty-state');
      return e && [e.querySelector('h3').textContent, e.querySelector('p').textContent, [...e.querySelectorAll('button')].map((b) => b.textContent.trim())];
    });
    assert.deepEqual(await names(), ['Aurora Survival', 'Arena Classic', 'Cozy Farm', 'Sky Tech'], 'catalog order, then own, then shared packs');
    assert.equal(await head(), 'Profiles (4)');
    const lines = await page.$$eval('.library-page .lib-card', (cards) => cards.map((c) => [
      c.querySelector('.lib-size').textContent, c.querySelector('.lib-foot').textContent.replace(/\s+/g, ' ').trim(),
      c.querySelector('[data-remove]').getAttribute('aria-label'), [...c.querySelectorAll('.lib-chips .chip')].map((x) => x.textContent.trim())]));
    assert.deepEqual(lines, [
      ['Size: 96 MB = Fabric loader', 'Details Install', 'Remove from library', []],
      ['Size: 12 MB = Vanilla', 'Open folder Play', 'Remove from library', ['Installed']],
      ['Mods: 12 = 48 MB', 'Edit Install', 'Delete modpack', ['Shared']],
      ['Mods: 80 = 310 MB', 'Steve Install', 'Remove from library', []],
    ]);

    await page.click('[data-cat="Installed"]');
    assert.deepEqual(await names(), ['Arena Classic']);
    await page.click('[data-cat="My modpacks"]');
    assert.deepEqual(await names(), ['Cozy Farm', 'Sky Tech']);

    // The version filter lists newest first.
    await page.click('[data-cat="All"]');
    await page.click('[data-filters]');
    const versions = await page.$$eval('.filters-panel [data-kind="version"]', (n) => n.map((x) => x.value));
    assert.deepEqual(versions, ['1.21.4', '1.20.1', '1.8.9', '1.7.10']);
    await page.check('.filters-panel [data-kind="loader"][value="Forge"]');
    assert.deepEqual(await names(), ['Sky Tech']);
    await page.check('.filters-panel [data-kind="version"][value="1.20.1"]');
    assert.deepEqual(await empty(), ['Nothing matches the filters', 'Try others, or reset them.', []]);
    assert.equal(await head(), 'Profiles ');
    assert.equal(await page.textContent('[data-filters] .badge-count'), '2');
    await page.keyboard.press('Escape');
    await page.click('[data-options]');
    await page.click('.menu-item[data-opt="reset"]');
    assert.equal((await names()).length, 4, 'reset brings everything back');
    assert.equal(await page.isVisible('[data-filters] .badge-count'), false);

    // A pack saved while the filters would hide it: back to "All", no filters, marked.
    await page.click('[data-filters]');
    await page.check('.filters-panel [data-kind="loader"][value="Forge"]');
    await page.keyboard.press('Escape');
    await page.click('.lib-tools [data-new]');
    await page.waitForSelector('.modal-pack .pack-editor');
    await page.fill('.pack-editor [name="name"]', 'Night Market');
    await page.click('.pack-editor [data-save]');
    await page.waitForSelector('.library-page .lib-card.is-found');
    assert.equal(await page.textContent('.library-page .lib-card.is-found .lib-name'), 'Night Market');
    assert.deepEqual(await names(), ['Aurora Survival', 'Arena Classic', 'Cozy Farm', 'Night Market', 'Sky Tech']);
    assert.equal(await page.getAttribute('.lib-cats [data-cat="All"]', 'aria-selected'), 'true');
    assert.equal(await page.isVisible('[data-filters] .badge-count'), false);

    // Empty shelves: the texts per category.
    await page.evaluate(async () => {
      const { state, emit } = await import('/js/state.js');
      state.packs = [];
      state.installed = {};
      state.settings = { ...state.settings, library: [] };
      emit('library', null);
    });
    assert.deepEqual(await empty(), ['Your library is empty', 'Add servers from the Servers page with the + on them, or make a modpack of your own.', ['Browse servers', 'New modpack']]);
    await page.click('[data-cat="Installed"]');
    assert.deepEqual(await empty(), ['Nothing installed yet', 'Play a server or a modpack and it’s installed.', []]);
    await page.click('[data-cat="My modpacks"]');
    assert.deepEqual(await empty(), ['No modpacks of your own yet', 'Pick a Minecraft version and the mods you like, then play it or share it with friends.', ['New modpack']]);
    await page.click('[data-cat="All"]');
    await page.click('.empty-state [data-browse]');
    await page.waitForSelector('.home-page');
    await s.context.close();
  });

  test('the removal dialog: texts, files, confirm, and a failure that keeps it open', async () => {
    const packs = [
      { id: 'mine-1', name: 'Cozy Farm', gameVersion: '1.21.4', loader: 'Fabric', own: true, shared: true, playerPack: true, modCount: 1, modsMb: 1, hue: 95, art: 'islands' },
      { id: 'mine-2', name: 'Solo Pack', gameVersion: '1.21.4', loader: 'Fabric', own: true, shared: false, playerPack: true, modCount: 1, modsMb: 1, hue: 30, art: 'arena' },
      { id: 'friend-1', name: 'Sky Tech', gameVersion: '1.7.10', loader: 'Forge', shared: true, playerPack: true, ownerName: 'Steve', modCount: 1, modsMb: 1, hue: 200, art: 'neon' },
      { id: 'friend-2', name: 'Mystery', gameVersion: '1.7.10', loader: 'Forge', shared: true, playerPack: true, modCount: 1, modsMb: 1, hue: 260, art: 'neon' },
    ];
    const files = {
      'mine-1': { exists: false, bytes: 0, worlds: [] },
      'mine-2': { exists: true, bytes: 3 * 1024 ** 3 + 200 * 1024 ** 2, worlds: ['Home'] },
      'friend-1': { exists: true, bytes: 1000, worlds: [] },
      [ARENA]: { exists: true, bytes: 250 * 1024 ** 2, worlds: ['Alpha', 'Beta', 'Gamma', 'Delta'] },
      [AURORA]: { exists: true, bytes: 5 * 1024 ** 2, worlds: ['One', 'Two'] },
    };
    const deleteFiles = { fail: 'Close Minecraft first.' };
    const s = await mainScreen({
      packs_list: () => packs,
      list_installed: () => installedMap(ARENA, AURORA),
      profile_files: ({ profileId }) => { if (!files[profileId]) throw 'The folder could not be read'; return files[profileId]; },
      delete_profile_files: () => { if (deleteFiles.fail) throw deleteFiles.fail; return installedMap(ARENA); },
      pack_delete: () => null,
    }, { settings: { library: [] } });
    const { page, calls } = s;
    await page.click('[data-nav="library"]');
    await page.waitForSelector('.library-page .lib-card');
    const open = async (id) => {
      await page.click(`.lib-card[data-id="${id}"] [data-remove]`);
      await page.waitForSelector('.overlay:not(.out) .remove-dialog');
      await waitFor(async () => !(await page.textContent('.overlay:not(.out) .remove-note')).startsWith('Looking'), 3000, 'the files');
      return page.evaluate(() => {
        const d = document.querySelector('.overlay:not(.out) .remove-dialog');
        return [d.querySelector('h2').textContent, d.querySelector('p').textContent, d.querySelector('.remove-note').textContent,
          d.querySelector('[data-files]').disabled, d.querySelector('[data-confirm] .btn-label').textContent];
      });
    };
    const closeDialog = async () => {
      await page.keyboard.press('Escape');
      await waitFor(async () => (await page.locator('.overlay').count()) === 0, 2000, 'the dialog to go');
    };
    const cases = [
      ['mine-1', ['Delete Cozy Farm?', 'The modpack is gone for good, for the friends you shared it with too.', 'There are none on this computer.', true, 'Delete']],
      ['mine-2', ['Delete Solo Pack?', 'The modpack is gone for good.', '3.2 GB, with the world Home. They go to the Trash.', false, 'Delete']],
      ['friend-1', ['Remove Sky Tech from your library?', 'It’s Steve’s modpack: they keep it.', '1 MB, no worlds. They go to the Trash.', false, 'Remove']],
      ['friend-2', ['Remove Mystery from your library?', 'It’s a friend’s modpack: they keep it.', 'Couldn’t look at its files.', true, 'Remove']],
      [AURORA, [null, null, '5 MB, with 2 worlds: One, Two. They go to the Trash.', false, 'Remove']],
      [ARENA, ['Remove Arena Classic from your library?', 'It stays on the Servers page, so you can add it back any time.',
        '250 MB, with 4 worlds: Alpha, Beta, Gamma and 1 more. They go to the Trash.', false, 'Remove']],
    ];
    for (const [id, want] of cases) {
      const got = await open(id);
      want.forEach((w, i) => { if (w !== null) assert.equal(got[i], w, `${id} [${i}]`); });
      if (id !== ARENA) await closeDialog();
    }

    // Arena's dialog is open: with its files, while the game runs.
    await page.check('.overlay:not(.out) [data-files]');
    assert.equal(await page.textContent('.overlay:not(.out) [data-confirm] .btn-label'), 'Remove with its files');
    await page.waitForTimeout(600);
    await screenshot(page, 'remove-dialog');
    await page.click('.overlay:not(.out) [data-confirm]');
    await waitFor(async () => (await s.toasts()).some(([t]) => t === 'Couldn’t remove it'), 2000, 'the failure toast');
    assert.deepEqual((await s.toasts()).find(([t]) => t === 'Couldn’t remove it'), ['Couldn’t remove it', 'Close Minecraft first.']);
    assert.equal(await page.locator('.overlay:not(.out) .remove-dialog').count(), 1, 'the dialog stays open');
    assert.equal(await page.isEnabled('.overlay:not(.out) [data-confirm]'), true);
    assert.equal(calls('save_settings').length, 0, 'nothing was taken out');

    deleteFiles.fail = '';
    await page.click('.overlay:not(.out) [data-confirm]');
    await waitFor(async () => (await page.locator('.overlay').count()) === 0, 3000, 'the dialog to close');
    assert.deepEqual((await s.toasts()).at(-1), ['Removed Arena Classic from your library', 'Its files are in the Trash.']);
    await waitFor(() => calls('save_settings').length === 1, 3000, 'the save');
    assert.deepEqual(calls('save_settings')[0].args.settings.libraryHidden, [ARENA]);
    assert.ok(!(await page.$$eval('.lib-card', (c) => c.map((x) => x.dataset.id))).includes(ARENA));

    // An own pack is deleted, not taken out.
    await open('mine-2');
    await page.click('.overlay:not(.out) [data-confirm]');
    await waitFor(() => calls('pack_delete').length === 1, 2000, 'pack_delete');
    assert.deepEqual(calls('pack_delete')[0].args, { id: 'mine-2' });
    assert.deepEqual((await s.toasts()).at(-1), ['Deleted Solo Pack', '']);
    await s.context.close();
  });
});

describe('main screen', () => {
  test('navigation, search, the bell and the Help dialog', async () => {
    const s = await mainScreen();
    const { page } = s;
    const active = () => page.$$eval('.nav-item.is-active', (n) => n.map((x) => x.dataset.nav));

    for (const [keys, page_, nav] of [['Control+2', '.library-page', 'library'], ['Control+3', '.news-page', 'news'], ['Control+1', '.home-page', 'home']]) {
      await page.keyboard.press(keys);
      await page.waitForSelector(`.page-host > ${page_}:not(.page-leave)`);
      assert.deepEqual(await active(), [nav]);
    }

    // Search: profiles before pages, cut to six; no results names the query.
    await page.keyboard.press('Control+k');
    assert.equal(await page.evaluate(() => document.activeElement?.placeholder), 'Search servers');
    await page.keyboard.type('1.20');
    const hits = () => page.$$eval('.search-results .hit', (n) => n.map((x) => [x.querySelector('b').textContent, x.querySelector('.hit-kind').textContent]));
    // The results follow once typing pauses.
    const hitsFor = async (count) => {
      await waitFor(async () => (await hits()).length === count, 3000, `${count} results`);
      return hits();
    };
    assert.deepEqual(await hitsFor(3), [['Aurora Survival', 'Server'], ['Skyward Isles', 'Server'], ['Neon Tech', 'Server']]);
    assert.equal(await page.textContent('.search-results .hit small'), '1.20.1 · Fabric · 42 online');
    await page.fill('.search-field input', 'e');
    assert.equal((await hitsFor(6)).length, 6);
    assert.deepEqual((await hits()).map(([, k]) => k), ['Server', 'Server', 'Server', 'Server', 'Page', 'Page']);
    await page.fill('.search-field input', '  zzz  ');
    await page.waitForSelector('.search-results .hit-none');
    assert.equal(await page.textContent('.search-results .hit-none'), 'No results for “zzz”');
    await page.fill('.search-field input', 'news');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.page-host > .news-page:not(.page-leave)');
    assert.equal(await page.inputValue('.search-field input'), '');
    await page.click('.search-field input');
    await page.keyboard.type('tech');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.page-host > .home-page:not(.page-leave)');
    await waitFor(() => page.evaluate(() => document.querySelector('.info-name')?.textContent === 'Neon Tech'), 3000, 'the carousel on Neon Tech');

    // The bell: unread until opened, then every item counts as seen.
    assert.equal(await page.evaluate(() => document.querySelector('[data-bell]').classList.contains('has-unread')), true);
    await page.click('[data-bell]');
    const items = await page.$$eval('.notif', (n) => n.map((x) => [x.querySelector('b').textContent, x.querySelector('small').textContent, x.classList.contains('is-unread')]));
    assert.deepEqual(items.slice(0, 2), [['Welcome to Hearthlode', 'Launcher · 2024-05-10', true], ['Build contest: lanterns', 'Event · 2024-05-08', true]]);
    assert.equal(items.length, 4);
    assert.equal(await page.evaluate(() => document.querySelector('[data-bell]').classList.contains('has-unread')), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('launcher:newsSeen')), '6');
    await page.click('.notif >> nth=2');
    await page.waitForSelector('.page-host > .news-page:not(.page-leave)');
    await waitFor(() => page.evaluate(() => document.querySelector('.news-card.is-highlit')?.dataset.news === '3'), 3000, 'the highlighted item');

    // News: a tag filter drops the feature layout.
    assert.equal(await page.locator('.news-card.is-feature').count(), 1);
    await page.click('[data-tag="Update"]');
    assert.equal(await page.locator('.news-card').count(), 2);
    assert.equal(await page.locator('.news-card.is-feature').count(), 0);
    await page.click('[data-tag="All"]');
    assert.equal(await page.locator('.news-card.is-feature').count(), 1);

    // News asked again for another item keeps those parameters for a rebuild on a catalog change.
    await page.click('[data-bell]');
    const again = await page.getAttribute('.notif >> nth=1', 'data-news');
    await page.click('.notif >> nth=1');
    const highlit = () => page.evaluate(() => document.querySelector('.page-host > .news-page:not(.page-leave) .news-card.is-highlit')?.dataset.news);
    await waitFor(async () => (await highlit()) === again, 3000, 'the second item highlighted in place');
    await page.evaluate(() => { document.querySelector('.page-host > .news-page').dataset.old = '1'; });
    await s.fire('catalog:updated', bootHandlers().get_catalog());
    await page.waitForSelector('.page-host > .news-page:not([data-old])');
    await waitFor(async () => (await highlit()) === again, 3000, 'the rebuilt page on the same item');

    // Escape in the search field clears it even while a popover is open,
    // which stays; the keyboard stays in the emptied field, and Escape there
    // closes the popover.
    await page.click('[data-downloads]');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('aur');
    await page.waitForSelector('.search-results .hit');
    assert.equal(await page.isVisible('.search-results'), true);
    await page.keyboard.press('Escape');
    assert.deepEqual([await page.inputValue('.search-field input'), await page.isVisible('.search-results'),
      await page.evaluate(() => document.activeElement?.matches('.search-field input'))], ['', false, true]);
    assert.equal(await page.locator('.popover:not(.out)').count(), 1, 'the popover stays');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.popover:not(.out)').count(), 0);

    // Help.
    await page.click('[data-help]');
    await page.waitForSelector('.help-dialog');
    const help = await page.evaluate(() => ({
      head: document.querySelector('.help-dialog h2').textContent,
      qs: [...document.querySelectorAll('.faq-q')].map((q) => [q.textContent.trim(), q.getAttribute('aria-expanded')]),
      first: document.querySelector('.faq-a p').textContent,
      keys: [...document.querySelectorAll('.shortcuts > div')].map((d) => d.textContent.trim().replace(/\s+/g, ' ')),
      foot: document.querySelector('.help-foot span').textContent,
    }));
    assert.equal(help.head, 'Help & support');
    assert.deepEqual(help.qs.map(([, e]) => e), ['true', 'false', 'false', 'false', 'false']);
    assert.equal(help.first, 'Sign in with your Hearthlode account; the server’s admin creates it for you. Offline mode needs only a player name and works for singleplayer and offline-mode servers.');
    assert.deepEqual(help.keys, ['Ctrl K Search', 'Ctrl 1–4 Switch pages', '← → Browse servers', 'Esc Close dialogs']);
    assert.equal(help.foot, 'Hearthlode v0.1.4');
    await page.click('.faq-q >> nth=1');
    assert.equal(await page.getAttribute('.faq-q >> nth=1', 'aria-expanded'), 'true');
    assert.deepEqual(s.record.errors, []);
    await s.context.close();
  });

  test('long outside names stay in their boxes; link icons and library ids are checked', async () => {
    const LONG = 'Supercalifragilisticexpialidocious'.repeat(3);
    const base = bootHandlers().get_catalog();
    const catalog = {
      ...base,
      name: LONG,
      links: [{ label: LONG, url: 'https://example.org/a', icon: 'constructor' }, { label: 'Proto', url: 'https://example.org/b', icon: '__proto__' },
        { label: 'Rules', url: 'https://example.org/c', icon: 'rules' }],
      profiles: [{ ...base.profiles[0], id: 'not a profile id', name: LONG }, ...base.profiles.slice(1)],
      news: base.news.map((n, i) => (i === 0 ? { ...n, title: LONG } : n)),
    };
    const s = await mainScreen({ get_catalog: () => catalog });
    const { page } = s;
    // Where each text under `sel` is drawn, clipped by every element that
    // clips it: outside the element `box` is a fault, and so is a text cut
    // short without an ellipsis.
    const escaping = (sel, box) => page.evaluate(([sel_, box_]) => {
      const out = [];
      for (const root of document.querySelectorAll(sel_)) {
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let text = walker.nextNode(); text; text = walker.nextNode()) {
          if (!text.data.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(text);
          const r = range.getBoundingClientRect();
          let { left, right, top, bottom } = r;
          let ellipsis = false;
          let cut = false;
          for (let a = text.parentElement; a; a = a.parentElement) {
            const cs = getComputedStyle(a);
            ellipsis ||= cs.textOverflow === 'ellipsis';
            if (cs.overflowX !== 'visible') {
              const c = a.getBoundingClientRect();
              if (r.right > c.right + 1 && !ellipsis) cut = true;
              left = Math.max(left, c.left); right = Math.min(right, c.right);
            }
            if (cs.overflowY !== 'visible') { const c = a.getBoundingClientRect(); top = Math.max(top, c.top); bottom = Math.min(bottom, c.bottom); }
          }
          const b = root.closest(box_).getBoundingClientRect();
          const name = `${sel_} "${text.data.trim().slice(0, 12)}"`;
          if (left < b.left - 1 || right > b.right + 1 || top < b.top - 1 || bottom > b.bottom + 1) out.push(`${name}: ${Math.round(left)}..${Math.round(right)} outside ${Math.round(b.left)}..${Math.round(b.right)}`);
          if (cut) out.push(`${name}: cut without an ellipsis`);
        }
      }
      return out;
    }, [sel, box]);

    // Gathered and compared at once, so that a failure shows every place.
    const found = {};
    found.sidebar = await escaping('.brand-text', '.sidebar');
    found.infoCard = await escaping('.info-name', '.info-card');
    await page.keyboard.press('Control+3');
    await page.waitForSelector('.page-host > .news-page:not(.page-leave)');
    found.news = await escaping('.news-title, .news-meta > span', '.news-card');

    // The bell: a long title is cut and its unread mark stays drawn beside it.
    await page.click('[data-bell]');
    await page.waitForSelector('.notif');
    found.bell = await escaping('.notif-text b', '.notif');
    found.marks = await page.$$eval('.notif.is-unread', (items) => items.map((n) => {
      const mark = n.querySelector('.notif-mark');
      if (!mark) return 'no mark';
      const r = mark.getBoundingClientRect();
      const title = n.querySelector('.notif-text b').getBoundingClientRect();
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return `${Math.round(r.width)}x${Math.round(r.height)} ${r.right <= title.right + 0.5 ? 'inside' : 'outside'} ${at === mark ? 'seen' : 'hidden'}`;
    }));
    found.longTitleCut = await page.evaluate(() => [...document.querySelectorAll('.notif-text b *')]
      .some((t) => getComputedStyle(t).textOverflow === 'ellipsis' && t.scrollWidth > t.clientWidth));
    await screenshot(page, 'long-names-bell');
    await page.keyboard.press('Escape');

    // Help: the long label ends inside the dialog, the shortcuts keep their
    // column, and inherited names get the plain link icon.
    await page.click('[data-help]');
    await page.waitForSelector('.help-dialog');
    found.helpText = await escaping('.faq-a p, .help-links .btn', '.help-dialog');
    found.help = await page.evaluate(() => {
      const dialog = document.querySelector('.help-dialog').getBoundingClientRect();
      return {
        sideways: document.querySelector('.help-dialog').scrollWidth > document.querySelector('.help-dialog').clientWidth,
        shortcutsInside: [...document.querySelectorAll('.shortcuts > div')].every((d) => d.getBoundingClientRect().right <= dialog.right + 1),
        icons: [...document.querySelectorAll('.help-links .btn svg')].map((n) => n.getAttribute('class')),
      };
    });
    await page.keyboard.press('Escape');

    // The profile whose id the library cannot keep: no success, no change.
    await page.keyboard.press('Control+1');
    await page.waitForSelector('.page-host > .home-page:not(.page-leave)');
    await page.click('.srv-grid [data-lib="not a profile id"]');
    await waitFor(async () => (await s.toasts()).length > 0, 3000, 'a toast');
    found.toasts = await s.toasts();
    found.toastText = await escaping('.toast-title', '.toast');
    await new Promise((r) => setTimeout(r, 400));
    found.saves = s.calls('save_settings').length;
    assert.deepEqual(found, {
      sidebar: [], infoCard: [], news: [], bell: [], marks: Array(4).fill('7x7 inside seen'), longTitleCut: true, helpText: [],
      help: { sideways: false, shortcutsInside: true, icons: ['i i-link', 'i i-link', 'i i-info'] },
      toasts: [[`Couldn’t add ${LONG} to your library`, 'The server’s catalog gives it an id the library can’t keep.']],
      toastText: [],
      saves: 0,
    });
    await screenshot(page, 'long-names-servers');
    assert.deepEqual(s.record.errors, []);
    await s.context.close();
  });

  test('a catalog name of one word of twenty thousand letters reaches the main screen at once, its logos small', async () => {
    const base = bootHandlers().get_catalog();
    const word = 'Abcdefghij'.repeat(2000);
    const catalog = { ...base, profiles: [{ ...base.profiles[0], name: `${word} Survival` }, ...base.profiles.slice(1)] };
    // Against a boot of the catalog as it came, on this machine at this moment.
    const boot = async (served) => {
      const started = Date.now();
      const screen = await mainScreen({ get_catalog: () => served }, { settings: { library: [AURORA] } });
      return { screen, took: Date.now() - started };
    };
    const plain = await boot(base);
    await plain.screen.context.close();
    const { screen: s, took } = await boot(catalog);
    const { page } = s;
    // Every logo the profile has: its card, its place in the carousel and its Library card.
    const logos = async () => page.$$eval(`[data-id="${AURORA}"] .pixel-logo, .car-title .pixel-logo`, (svgs) => svgs
      .map((svg) => ({ letters: svg.querySelectorAll('.pl-l').length, bytes: svg.outerHTML.length })));
    const seen = { servers: await logos() };
    for (const [width, height] of [[1120, 720], [1680, 1080]]) {
      await page.setViewportSize({ width, height });
      await screenshot(page, `long-word-servers-${width}`);
    }
    await page.setViewportSize({ width: 1120, height: 720 });
    await page.keyboard.press('Control+2');
    await page.waitForSelector('.page-host > .library-page:not(.page-leave) .lib-logo');
    seen.library = await logos();
    for (const [where, found] of Object.entries(seen)) {
      assert.ok(found.length > 0, `${where}: a logo`);
      for (const { letters, bytes } of found) {
        assert.ok(letters <= 16 && bytes < 100_000, `${where}: a logo of ${letters} letters in ${bytes} bytes`);
      }
    }
    // Every letter drawn made it half a minute longer.
    assert.ok(took < 2 * plain.took + 2000, `the main screen after ${took} ms, against ${plain.took} ms`);
    for (const [width, height] of [[1120, 720], [1680, 1080]]) {
      await page.setViewportSize({ width, height });
      await screenshot(page, `long-word-library-${width}`);
    }
    assert.deepEqual(s.record.errors, []);
    await s.context.close();
  });

  test('painted without compositing, the idle Servers page asks for a few frames a second, a server change included', async () => {
    const s = await mainScreen({}, { reducedMotion: 'no-preference', init: paintsFlat });
    const { page } = s;
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('paints-flat')), true);
    await page.waitForTimeout(2500); // the page's entrance
    const framesOver = async (ms) => {
      const from = await page.evaluate(() => performance.now());
      await page.waitForTimeout(ms + 200);
      return page.evaluate(([t0, span]) => window.__frames.filter((t) => t >= t0 && t < t0 + span).length, [from, ms]);
    };
    await page.evaluate(() => { window.__drawsSeen = new Set(); });
    const idle = await framesOver(3000);
    // The particles keep moving, two frames a second and no more (the
    // carousel may move on meanwhile, which takes a frame or two of its own),
    // each in a small canvas of its own: a canvas over the whole carousel
    // would repaint all of it at every frame.
    assert.ok(idle >= 4 && idle <= 8, `${idle} frames in 3 s`);
    const drawn = await page.evaluate(() => [...window.__drawsSeen]);
    assert.ok(drawn.length > 0, 'the particles move');
    assert.deepEqual(drawn.filter((size) => size.split('x').some((side) => Number(side) > 96)), []);
    // A server change moves nothing frame by frame either: the tint follows at once.
    const shown = await page.$eval('.info-name', (n) => n.textContent);
    await page.keyboard.press('ArrowRight');
    const moving = new Set();
    for (let i = 0; i < 10; i++) {
      for (const a of await page.evaluate(() => document.getAnimations().filter((x) => x.playState === 'running')
        .map((x) => `${x.effect?.target?.className} ${x.transitionProperty ?? x.animationName}`))) moving.add(a);
      await page.waitForTimeout(100);
    }
    assert.deepEqual([...moving], []);
    assert.notEqual(await page.$eval('.info-name', (n) => n.textContent), shown);
    await s.context.close();
  });

  test('the Servers page: info card, details, installed marks, empty catalog', async () => {
    const s = await mainScreen({ list_installed: () => installedMap(ARENA) });
    const { page } = s;
    const info = () => page.evaluate(() => ({
      name: document.querySelector('.info-name').textContent,
      size: document.querySelector('.info-size').textContent,
      lib: Boolean(document.querySelector('.info-actions [data-lib]')),
    }));
    assert.deepEqual(await info(), { name: 'Aurora Survival', size: '96 MB', lib: true });
    // The card fills its column beside the carousel (a page's own card style once squeezed it to a strip).
    const widths = await page.evaluate(() => ['.info-col', '.info-front'].map((q) => document.querySelector(q).getBoundingClientRect().width));
    assert.ok(widths[1] > 0.95 * widths[0], `info card ${widths[1]} px wide in a ${widths[0]} px column`);
    await page.click('.car-next', { force: true });
    await page.click('.car-next', { force: true });
    assert.deepEqual(await info(), { name: 'Arena Classic', size: 'Installed', lib: false });
    assert.equal(await page.locator(`.srv-card[data-id="${ARENA}"] [data-lib]`).count(), 0, 'no Library button once installed');
    await page.click('[data-flip]');
    const rows = await page.$$eval('.info-rows div', (n) => n.map((r) => [r.querySelector('dt').textContent, r.querySelector('dd').textContent.trim()]));
    assert.deepEqual(rows, [['Server', 'Singleplayer'], ['Players', '63 / 300'], ['Ping', '29 ms'], ['Game', 'Vanilla 1.8.9'], ['Updated', '2024-03-11']]);
    assert.equal(await page.locator('[data-copy]').count(), 0);
    await page.click('[data-unflip]');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal((await info()).name, 'Aurora Survival', 'the arrows wrap around');

    // A catalog update with no profiles rebuilds the page empty.
    await s.fire('catalog:updated', { ...(await page.evaluate(async () => (await import('/js/state.js')).state.catalog)), profiles: [] });
    await page.waitForSelector('.page-host > .home-page .empty-state');
    assert.equal(await page.textContent('.home-page .empty-state h3'), 'No servers yet');
    await s.context.close();
  });

  test('the page dots lie in a row under the carousel and each picks its server', async () => {
    const s = await mainScreen();
    const { page } = s;
    const boxes = await page.$$eval('.dots .dot', (dots) => dots.map((d) => {
      const r = d.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    }));
    const names = await page.$$eval('.dots .dot', (dots) => dots.map((d) => d.getAttribute('aria-label')));
    assert.ok(boxes.length >= 3, `${boxes.length} dots`);
    const carousel = await page.locator('.carousel').boundingBox();
    for (const [i, b] of boxes.entries()) {
      assert.ok(b.w >= 8 && b.h === 8, `dot ${i} is ${b.w}x${b.h}`);
      assert.equal(b.y, boxes[0].y, `dot ${i} on the row's line`);
      assert.ok(b.y > carousel.y + carousel.height, `dot ${i} under the carousel`);
      if (i > 0) assert.ok(b.x >= boxes[i - 1].x + boxes[i - 1].w, `dot ${i} right of dot ${i - 1}`);
    }
    // A click where the second dot is drawn lands on that dot and shows its server.
    const second = boxes[1];
    await page.mouse.click(second.x + second.w / 2, second.y + second.h / 2);
    await waitFor(async () => (await page.textContent('.info-name')) === names[1], 3000, `the carousel on ${names[1]}`);
    assert.deepEqual(await page.$$eval('.dots .dot', (dots) => dots.map((d) => d.getAttribute('aria-selected'))),
      names.map((_, i) => String(i === 1)));
    await s.context.close();
  });
});

describe('the keyboard through long pages', () => {
  // Fifty servers, the second with more tags than its slide shows, and a
  // first news item of 2,000 words.
  const longCatalog = () => {
    const base = { ...sampleCatalog(), source: 'server', base: 'http://127.0.0.1:9' };
    const profiles = Array.from({ length: 50 }, (_, i) => ({
      ...base.profiles[i % base.profiles.length], id: `srv-${i}`, name: `Server ${i}`,
      tags: i === 1 ? ['pvp', 'economy', 'quests', 'mini-games', 'seasonal', 'hardcore', 'towny', 'events'] : ['pvp'],
    }));
    return { ...base, profiles, news: base.news.map((n, i) => ({ ...n, profile: 'srv-0', body: i === 0 ? article(2000) : n.body })) };
  };
  const at = (page) => page.evaluate(() => {
    const n = document.activeElement;
    return n === document.body ? 'body' : n.dataset.dot !== undefined ? `dot ${n.dataset.dot}` : n.getAttribute('aria-label') || n.textContent.trim();
  });

  test('the carousel holds while the keyboard is in its row; its dots are one stop; More tags lists them', async () => {
    const s = await mainScreen({ get_catalog: longCatalog }, { reducedMotion: 'no-preference' });
    const { page } = s;
    const paused = () => page.evaluate(() => ({
      page: document.querySelector('.home-page').classList.contains('is-paused'),
      fill: document.querySelector('.dot.is-active .dot-fill').getAnimations().map((a) => a.playState).join(),
    }));
    await page.mouse.move(5, 700);
    await page.focus('.info-actions [data-play]');
    assert.deepEqual(await paused(), { page: true, fill: 'paused' }, 'the keyboard on the info card holds the server');
    await page.focus('[data-bell]');
    await waitFor(async () => !(await paused()).page, 3000, 'the carousel to go on once the keyboard leaves');

    // One dot is a Tab stop, the current server's; the arrows move along them.
    assert.deepEqual(await page.$$eval('.dots .dot', (dots) => dots.map((d) => d.tabIndex).filter((t) => t >= 0)), [0]);
    await page.focus('.dots .dot.is-active');
    const first = Number(await page.getAttribute('.dots .dot.is-active', 'data-dot'));
    await page.keyboard.press('ArrowRight');
    assert.equal(await at(page), `dot ${first + 1}`);
    assert.equal(await page.textContent('.info-name'), `Server ${first + 1}`);
    assert.equal((await focusSeen(page)).marked, true);
    await page.keyboard.press('End');
    assert.equal(await at(page), 'dot 49');
    await page.keyboard.press('Home');
    assert.equal(await at(page), 'dot 0');
    await page.keyboard.press('Tab');
    assert.equal(await at(page), 'Open library', 'Tab leaves the dots in one press');

    // Arrows with the keyboard on the info card keep it on the same button.
    await page.focus('.info-actions [data-flip]');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.textContent('.info-name'), 'Server 1');
    assert.equal(await at(page), 'Server details');
    // "More tags" is there when the slide leaves tags out, and lists them all.
    await page.click('[data-more-tags]');
    assert.deepEqual(await page.$$eval('.tags-panel .chip', (n) => n.map((x) => x.textContent)),
      ['pvp', 'economy', 'quests', 'mini-games', 'seasonal', 'hardcore', 'towny', 'events']);
    await page.keyboard.press('Escape');
    assert.equal(await at(page), 'More tags');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.locator('[data-more-tags]').count(), 0, 'no More tags where every tag shows');
    assert.notEqual(await at(page), 'body');
    await s.context.close();
  });

  test('search results, shortcuts behind a dialog, the side marker and the whole news feature', async () => {
    const s = await mainScreen({ get_catalog: longCatalog });
    const { page } = s;
    // Tab from the field goes into the results; Enter on one picks it.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('Server 4');
    await page.waitForSelector('.search-results .hit');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.matches('.search-results:not([hidden]) .hit')), true);
    await page.keyboard.press('ArrowDown');
    const picked = await page.evaluate(() => document.activeElement.querySelector('b').textContent);
    await page.keyboard.press('Enter');
    await waitFor(async () => (await page.textContent('.info-name')) === picked, 3000, `the carousel on ${picked}`);
    assert.equal(await page.evaluate(() => document.activeElement.matches('.search-field input')), true, 'the keyboard back in the field');

    // The shortcuts wait while a dialog holds the keyboard.
    await page.click('[data-help]');
    await page.waitForSelector('.help-dialog');
    await page.keyboard.press('Control+2');
    await page.waitForTimeout(200);
    assert.equal(await page.locator('.page-host > .library-page').count(), 0, 'Ctrl+2 behind the Help dialog');
    await page.keyboard.press('Escape');

    // The side marker stays on Settings as the window's height changes.
    await page.keyboard.press('Control+4');
    await page.waitForSelector('.page-host > .settings-page:not(.page-leave)');
    const offBy = () => page.evaluate(() => {
      const bar = document.querySelector('.nav-indicator').getBoundingClientRect();
      const item = document.querySelector('[data-nav="settings"]').getBoundingClientRect();
      return Math.abs((bar.top + bar.height / 2) - (item.top + item.height / 2));
    });
    await page.setViewportSize({ width: 1120, height: 900 });
    await waitFor(async () => (await offBy()) < 2, 3000, 'the marker beside Settings');

    // The feature's whole article is there to read.
    await page.keyboard.press('Control+3');
    await page.waitForSelector('.page-host > .news-page:not(.page-leave) .news-card.is-feature');
    const body = await page.$eval('.news-card.is-feature .news-body', (n) => ({
      words: n.textContent.trim().split(/\s+/).length, cut: n.scrollHeight > n.clientHeight + 1,
      hidden: n.closest('.news-card').scrollHeight > n.closest('.news-card').clientHeight + 1,
    }));
    assert.deepEqual(body, { words: 2000, cut: false, hidden: false });
    await s.context.close();
  });
});

describe('top search', () => {
  // Each key used to rebuild the list with new artwork canvases, so the field
  // showed typing seconds late. A key only changes the field; the list
  // follows the pause, and a hit that stays keeps its painted canvas.
  test('typing changes only the field; results follow the pause and keep their artwork', async () => {
    const { page } = await mainScreen();
    await page.keyboard.press('Control+k');
    await page.keyboard.type('a');
    await page.waitForSelector('.search-results .hit canvas.painted');
    await page.evaluate(() => {
      const aurora = [...document.querySelectorAll('.search-results .hit')].find((h) => h.querySelector('b').textContent === 'Aurora Survival');
      aurora.querySelector('canvas').dataset.first = 'yes';
      window.searchChanges = { lists: 0, canvases: 0 };
      new MutationObserver((records) => {
        window.searchChanges.lists += 1;
        for (const r of records) for (const n of r.addedNodes) window.searchChanges.canvases += n.querySelectorAll?.('canvas:not([data-first])').length ?? 0;
      }).observe(document.querySelector('.search-results'), { childList: true });
    });
    await page.keyboard.type('urora', { delay: 30 });
    const typed = await page.evaluate(() => ({ value: document.querySelector('.search-field input').value, ...window.searchChanges }));
    assert.equal(typed.value, 'aurora');
    assert.ok(typed.lists <= 1, `the list was rebuilt ${typed.lists} times while typing`);
    await waitFor(() => page.evaluate(() => document.querySelectorAll('.search-results .hit').length === 1), 3000, 'one result');
    const shown = await page.evaluate(() => ({
      names: [...document.querySelectorAll('.search-results .hit b')].map((b) => b.textContent),
      kept: document.querySelector('.search-results .hit canvas')?.dataset.first,
      painted: document.querySelector('.search-results .hit canvas')?.classList.contains('painted'),
      ...window.searchChanges,
    }));
    assert.deepEqual(shown, { names: ['Aurora Survival'], kept: 'yes', painted: true, lists: 1, canvases: 0 });
  });
});

// Every page, popover and notice with the texts real and hostile catalogs
// and friends hold, in the smallest and the largest window: each text stays
// in its box and each control stays in reach. Faults are gathered by place
// and compared at once, so a failure shows every place.
describe('menus by keyboard', () => {
  // Each popover opened from its button by Enter: the keyboard is in it,
  // Tab and Shift+Tab go round its controls and never leave it, the arrows
  // move down and up them, and Escape closes it and gives the keyboard back
  // to its button.
  test('every menu and popover takes the keyboard, keeps it and gives it back', async () => {
    const s = await mainScreen({ packs_list: () => [], list_installed: () => installedMap(ARENA) }, { settings: { library: [AURORA, ARENA] } });
    const { page } = s;
    const where = (anchor) => page.evaluate((sel) => {
      const n = document.activeElement;
      const pop = document.querySelector('.popover:not(.out)');
      if (pop?.contains(n)) {
        const stops = [...pop.querySelectorAll('button, input, a[href]')].filter((b) => !b.disabled && b.getClientRects().length);
        return stops.includes(n) ? `${stops.indexOf(n) + 1} of ${stops.length}` : 'the popover';
      }
      return `${n?.matches(sel) ? 'its button' : n?.getAttribute('aria-label') || n?.tagName}${pop ? ' (open)' : ''}`;
    }, anchor);
    const walked = {};
    const expected = {};
    for (const [key, anchors] of [['1', ['[data-bell]', '[data-downloads]', '[data-account]']], ['2', ['[data-filters]', '[data-options]']]]) {
      await page.keyboard.press(`Control+${key}`);
      await page.waitForTimeout(600);
      for (const anchor of anchors) {
        await page.focus(anchor);
        await page.keyboard.press('Enter');
        await page.waitForSelector('.popover:not(.out)');
        const seen = [await where(anchor)];
        const count = Number(seen[0].split(' of ')[1] ?? 0);
        for (const keys of [['Tab'], Array(Math.max(count - 1, 0)).fill('Tab'), ['Shift+Tab'], ['ArrowDown'], ['ArrowUp'], ['Escape']]) {
          for (const k of keys) await page.keyboard.press(k);
          seen.push(await where(anchor));
        }
        await page.waitForSelector('.popover', { state: 'detached' });
        walked[anchor] = seen;
        const at = (i) => (count ? `${i} of ${count}` : 'the popover');
        expected[anchor] = [at(1), at(count > 1 ? 2 : 1), at(1), at(count || 1), at(1), at(count || 1), 'its button'];
      }
    }
    assert.deepEqual(walked, expected);
    assert.deepEqual(s.record.errors, []);
    await s.context.close();
  });
});

describe('long, foreign and bidi texts', () => {
  const SIZES = [[1120, 720], [1680, 1080]];
  const settle = (page) => page.waitForTimeout(700);

  test('names the logo cannot draw are written out, and no outside text turns a line around', async () => {
    const base = hostileCatalog();
    // The last server's loader, description and update line hold an
    // override too, and so does a link's label.
    const turned = { loader: '\u202Ecirbaf', description: '\u202Esemoh ruoy', updated: '\u202Eyadot' };
    const catalog = {
      ...base,
      links: [{ label: TEXTS.override, url: 'https://example.org/a', icon: 'rules' }],
      profiles: base.profiles.map((p, i) => ({
        ...p, name: ['Aurora Survival', 'Café Survival', TEXTS.japanese, TEXTS.override][i], ...(i === 3 ? turned : {}),
      })),
      news: base.news.map((n) => ({ ...n, tag: TEXTS.override, date: 'May 5' })),
    };
    const s = await mainScreen({
      get_catalog: () => catalog,
      restore_session: () => ({ ...SESSION, kind: 'password' }),
      textures_mine: () => ({ skin: null, cape: null }),
      game_versions: () => [{ id: '1.21.4' }],
      loader_versions: () => [{ version: '0.16.10', stable: true }],
      pack_search: () => hostileHits(),
    }, { settings: { library: [catalog.profiles[3].id] } });
    const { page } = s;
    const seen = {
      written: await page.$$eval('.srv-grid .srv-card', (cards) => cards.map((c) => c.querySelector('.logo-name')?.textContent ?? null)),
      card: await readsInOrder(page, '.srv-grid .srv-card:nth-child(4) .logo-name', ['gnp', 'exe']),
    };
    await page.click('[data-bell]');
    await page.waitForSelector('.notif');
    seen.bell = await readsInOrder(page, '.notif .notif-text small', ['gnp', 'exe', 'May', '5']);
    await page.keyboard.press('Escape');
    await page.click('.srv-grid .srv-card:nth-child(4)');
    await waitFor(() => page.evaluate(() => document.querySelector('.info-desc')?.textContent.includes('semoh')), 3000, 'the last server shown');
    seen.info = await readsInOrder(page, '.info-desc', ['semoh', 'ruoy']);
    await page.click('[data-flip]');
    seen.details = await readsInOrder(page, '.info-rows', ['cir', 'baf', 'ya', 'dot']);
    await page.keyboard.press('Control+k');
    await page.keyboard.type('cirbaf');
    await page.waitForSelector('.search-results .hit');
    seen.search = await readsInOrder(page, '.search-results .hit small', ['cir', 'baf', 'online']);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+2');
    await page.waitForSelector('.page-host > .library-page:not(.page-leave) .lib-card');
    seen.libraryHead = await readsInOrder(page, '.lib-card .lib-loader b', ['cir', 'baf']);
    seen.librarySize = await readsInOrder(page, '.lib-card .lib-size', ['Size', 'cir', 'baf']);
    await page.click('[data-help]');
    await page.waitForSelector('.help-links');
    seen.help = await readsInOrder(page, '.help-links', ['gnp', 'exe']);
    await page.keyboard.press('Escape');
    await page.evaluate(async () => {
      const { openPackEditor } = await import('/js/views/pack-editor.js');
      openPackEditor(null, () => {});
    });
    await page.fill('.pack-editor [name="query"]', 'a');
    await page.waitForSelector('.hit-row');
    seen.hit = await readsInOrder(page, '.hit-row .mod-text small:last-child', ['emos', 'rohtua', 'downloads']);
    await screenshot(page, 'texts-turned-around');
    assert.deepEqual(seen, {
      written: [null, 'Café Survival', TEXTS.japanese, 'gnp.exe'], card: 'in order', bell: 'in order', hit: 'in order',
      info: 'in order', details: 'in order', search: 'in order', libraryHead: 'in order', librarySize: 'in order', help: 'in order',
    });
    assert.deepEqual(s.record.errors, []);
    await s.context.close();
  });

  test('fit every page, popover and notice at the smallest and largest size', async () => {
    const found = {};
    const check = async (page, place) => {
      const faults = await unfit(page);
      if (faults.length) found[place] = faults;
    };
    // The sign-in view: link labels and a count of players no server has.
    {
      const backend = fakeBackend(bootHandlers({ get_catalog: hostileCatalog }));
      const { page, context, record } = await openPages(rig, { backend, reducedMotion: 'reduce' });
      await waitFor(() => record.logs.includes('[ui:info] ready: sign-in view'), 30000, 'the sign-in view');
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await settle(page);
        await check(page, `sign-in ${width}`);
        await screenshot(page, `texts-sign-in-${width}`);
      }
      await context.close();
    }
    const s = await mainScreen({
      get_catalog: hostileCatalog,
      restore_session: () => ({ ...SESSION, kind: 'password', username: TEXTS.longWord }),
      friends_state: hostileFriends,
      textures_mine: () => ({ skin: null, cape: null }),
      textures_of: () => ({ skin: null, cape: null }),
      game_versions: () => [{ id: '1.21.4' }],
      loader_versions: () => [{ version: '0.16.10', stable: true }],
      pack_search: ({ queryText }) => (queryText === TEXTS.query ? [] : hostileHits()),
      app_version: () => '0.1.4',
    });
    const { page } = s;
    const shown = (selector) => page.waitForSelector(`.page-host > ${selector}:not(.page-leave)`);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      for (const [key, name, selector] of [['1', 'servers', '.home-page'], ['3', 'news', '.news-page'], ['2', 'library', '.library-page'], ['4', 'settings', '.settings-page']]) {
        await page.keyboard.press(`Control+${key}`);
        await shown(selector);
        await settle(page);
        await check(page, `${name} ${width}`);
        await screenshot(page, `texts-${name}-${width}`);
      }
      for (const [button, name] of [['[data-bell]', 'bell'], ['[data-account]', 'account menu']]) {
        await page.click(button);
        await page.waitForSelector('.popover:not(.out)');
        await settle(page);
        await check(page, `${name} ${width}`);
        await screenshot(page, `texts-${name.replace(' ', '-')}-${width}`);
        await page.keyboard.press('Escape');
      }
      await page.click('.search-field input');
      await page.fill('.search-field input', TEXTS.query);
      await page.waitForSelector('.hit-none');
      await check(page, `search ${width}`);
      await page.fill('.search-field input', '');
      await page.keyboard.press('Escape');

      await page.click('[data-friends]');
      await page.waitForSelector('.friends-drawer .friend-row');
      await s.fire('friends:invite', { inviteId: `i${width}`, from: 'f1', fromName: TEXTS.longWord, pack: 'aurora-survival', packName: TEXTS.longWord, known: true, inGame: false, switchFrom: TEXTS.japanese });
      await page.waitForSelector('.notice');
      await settle(page);
      await check(page, `friends ${width}`);
      await screenshot(page, `texts-friends-${width}`);
      await page.click('.notice [data-action="1"]');
      await page.keyboard.press('Escape');

      await page.evaluate(async () => {
        const { openPackEditor } = await import('/js/views/pack-editor.js');
        openPackEditor(null, () => {});
      });
      await page.waitForSelector('.modal-pack .pack-editor');
      await page.fill('.pack-editor [name="name"]', TEXTS.longWord.slice(0, 16));
      await page.fill('.pack-editor [name="query"]', 'a');
      await page.waitForSelector('.hit-row');
      await settle(page);
      await check(page, `pack editor ${width}`);
      await screenshot(page, `texts-pack-editor-${width}`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.modal-pack', { state: 'detached' });
    }
    assert.deepEqual(found, {});
    assert.deepEqual(s.record.errors, []);
    await s.context.close();
  });
});

describe('screenshots', () => {
  test('Servers in both themes, Library, News and the downloads popover during a download', async () => {
    for (const theme of ['dark', 'light']) {
      const packs = [
        { id: 'mine-1', name: 'Cozy Farm', gameVersion: '1.21.4', loader: 'Fabric', own: true, shared: true, playerPack: true, modCount: 12, modsMb: 48, hue: 95, art: 'islands' },
        { id: 'friend-1', name: 'Sky Tech Reloaded Extended', gameVersion: '1.7.10', loader: 'Forge', shared: true, playerPack: true, ownerName: 'Steve', modCount: 80, modsMb: 310, hue: 200, art: 'neon' },
      ];
      const s = await mainScreen({ list_installed: () => installedMap(ARENA), packs_list: () => packs },
        { theme, reducedMotion: 'no-preference', settings: { library: [AURORA] } });
      await s.page.waitForTimeout(2200);
      await screenshot(s.page, `servers-${theme}`);
      if (theme === 'dark') {
        await s.page.click('[data-nav="library"]');
        await s.page.waitForTimeout(1500);
        await screenshot(s.page, 'library');
        await s.page.click('[data-nav="news"]');
        await s.page.waitForTimeout(1500);
        await screenshot(s.page, 'news');
        await s.page.click('[data-nav="home"]');
        await s.button(ISLES).click();
        await s.fire('launch:progress', progress(ISLES, 'download', 37.4, { downloadedMb: 1234.4, totalMb: 3301, speedMbps: 12.25, detail: 'libraries' }));
        await s.page.click('[data-downloads]');
        await s.page.waitForSelector('.dl-panel .dl-now');
        const lines = await s.page.$$eval('.dl-panel .dl-stage, .dl-panel .dl-speed, .dl-panel .dl-pct', (n) => n.map((x) => x.textContent));
        assert.deepEqual(lines, ['37%', '1,234 / 3,301 MB · libraries', '12.3 MB/s']);
        await s.page.waitForTimeout(700);
        await screenshot(s.page, 'downloads-popover');
        await s.page.click('.dl-panel [data-cancel]');
        assert.equal(s.calls('cancel_launch').length, 1);
      }
      assert.deepEqual(s.record.errors, []);
      await s.context.close();
    }
  });
});

describe('with the real core', () => {
  test('sign in offline, the built-in catalog on Servers, Play to a running game, a crash to the crash dialog', async (t) => {
    const services = await gameServices();
    if (!services) {
      t.skip('the fake game services need a JDK');
      return;
    }
    const backend = await coreBackend({ endpoints: services.endpoints });
    try {
      const { page, record, context } = await openPages(rig, { backend, reducedMotion: 'reduce' });
      await waitFor(() => record.logs.includes('[ui:info] ready: sign-in view'), 30000, 'the sign-in view');
      await page.click('.chip-tab >> text=Offline');
      await page.fill('[data-pane="offline"] input', 'Alex');
      await page.click('[data-pane="offline"] button[type="submit"]');
      await page.waitForSelector('.home-page .srv-card', { timeout: 15000 });
      // The backend is out of reach, so the launcher's own catalog is shown.
      assert.deepEqual(await page.$$eval('.srv-card', (c) => c.map((x) => x.dataset.id)), [AURORA, ISLES, ARENA, 'neon-tech']);
      assert.equal(await page.textContent('.info-name'), 'Aurora Survival');

      await page.click(`.info-card [data-play="${AURORA}"]`);
      const running = () => page.$$eval('.toast', (n) => n.map((x) => [x.querySelector('.toast-title')?.textContent, x.querySelector('.toast-body')?.textContent ?? '']));
      await waitFor(async () => (await running()).some(([title]) => title === 'Minecraft is running'), 180000, 'the game to run');
      assert.deepEqual((await running()).filter(([title]) => title === 'Minecraft is running'), [['Minecraft is running', 'Aurora Survival · Fabric 1.20.1']]);
      assert.ok(['done', 'running'].includes(await page.getAttribute(`.info-card [data-play="${AURORA}"]`, 'data-state')));
      const progress = backend.calls.filter((c) => c.cmd === 'launch_profile');
      assert.deepEqual(progress.map((c) => c.args), [{ profileId: AURORA }]);

      // The fake game crashes when this file appears in its folder.
      const instance = path.join(backend.home, '.local/share/Hearthlode/minecraft/instances', AURORA);
      fs.writeFileSync(path.join(instance, 'crash'), '\n');
      await page.waitForSelector('.overlay:not(.out) .crash-dialog', { timeout: 30000 });
      const dialog = await page.evaluate(() => {
        const d = document.querySelector('.crash-dialog');
        return [d.querySelector('p').textContent, d.querySelector('.log-tail').textContent];
      });
      assert.equal(dialog[0], 'The game exited with code 1. The end of its log:');
      assert.match(dialog[1], /crash line 10/);
      assert.equal(await page.getAttribute(`.info-card [data-play="${AURORA}"]`, 'data-state'), 'ready');
      assert.deepEqual(record.errors, []);
      assert.deepEqual(record.blocked, []);
      await context.close();
    } finally {
      await backend.close();
      await services.close();
    }
  });
});
