// The Settings page and its skin editor in the browser: the memory slider's
// top, the server address with its connection test and reload, the Java
// probe after the save, the game-folder move with its progress, the skin and
// cape checks, the viewer loaded only once Settings opens, and the real 3D
// viewer (and a stage that cannot start one).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  animationsDone, bootHandlers, coreBackend, defaultSettings, fakeBackend, focusSeen, launchBrowser, mountPage, openPages,
  sampleCatalog, screenshot, sessionOf, toasts, waitFor,
} from './rig.mjs';

let rig;
before(async () => { rig = await launchBrowser(); });
after(async () => { await rig?.close(); });

const GIB = 1024 ** 3;
const settle = () => new Promise((resolve) => { setTimeout(resolve, 60); });

// A controllable answer: the test decides when (and how) a command answers.
const gate = () => {
  let open;
  let fail;
  const promise = new Promise((resolve, reject) => { open = resolve; fail = reject; });
  return { promise, open, fail };
};

const handlers = (overrides = {}) => bootHandlers({
  restore_session: () => sessionOf('password', 'Ember_Fox'),
  textures_mine: () => ({ skin: null, cape: null }),
  default_skins: () => ({ classic: null, slim: null }),
  friends_state: () => ({ connected: true, friends: [], incoming: [], outgoing: [] }),
  update_status: () => ({ state: 'upToDate' }),
  packs_list: () => [],
  system_info: () => ({ os: 'linux', arch: 'x86_64', totalMemoryMb: 15884, java: null }),
  game_folder: () => ({
    path: '/home/ember/.local/share/hearthlode/minecraft', display: '~/.local/share/hearthlode/minecraft',
    isDefault: true, missing: false, size: 4.3 * GIB,
  }),
  save_settings: ({ settings }) => settings,
  ...overrides,
});

// Stands in for the 3D viewer where a test is not about it: the software
// renderer of a headless browser would draw all the time. It notes what the
// editor asks of it.
const fakeViewer = () => {
  const calls = [];
  window.__viewerCalls = calls;
  class SkinViewer {
    constructor({ zoom, fov }) { calls.push(['new', zoom, fov]); this.controls = {}; }
    loadSkin(url, { model }) { calls.push(['skin', url, model]); return Promise.resolve(); }
    loadCape(url) { calls.push(['cape', url]); return Promise.resolve(); }
    resetCape() { calls.push(['no cape']); }
    setSize() {}
    dispose() { calls.push(['dispose']); }
  }
  window.skinview3d = { SkinViewer, IdleAnimation: class IdleAnimation {} };
};

const openSettings = async (backend, { realViewer = false, ...options } = {}) => {
  const pages = await openPages(rig, { backend, init: realViewer ? options.init : fakeViewer, ...options });
  await waitFor(() => pages.record.logs.some((l) => l.startsWith('[ui:info] ready')), 15000, 'boot');
  await mountPage(pages.page, '/js/views/settings.js#renderSettings', ['fn:signOut', 'fn:setTheme']);
  return pages;
};

const text = (page, selector) => page.$eval(selector, (n) => n.textContent.trim());

describe('memory slider', () => {
  test('the top follows the machine memory in whole GB within 4 and 32 GB', async () => {
    let total = 0;
    const backend = fakeBackend(handlers({ system_info: () => ({ os: 'linux', arch: 'x86_64', totalMemoryMb: total, java: null }) }));
    const { page, context } = await openSettings(backend);
    const cases = [
      ['exactly 6 GB', 6144, '6144', '6 GB'],
      ['one MB short of 6 GB', 6143, '5120', '5 GB'],
      ['a small machine still offers 4 GB', 2048, '4096', '4 GB'],
      ['a big machine stops at 32 GB', 65536, '32768', '32 GB'],
    ];
    for (const [name, mb, max, label] of cases) {
      total = mb;
      await page.click('[data-detect]');
      await waitFor(async () => (await page.$eval('.ram-slider', (s) => s.max)) === max, 3000, name);
      assert.equal(await text(page, '.ram-top'), label, name);
    }
    await context.close();
  });

  test('a saved amount above the top shows the slider at its top and saves nothing until moved', async () => {
    const backend = fakeBackend(handlers({
      get_settings: () => ({ ...defaultSettings(), ramMb: 12288 }),
      system_info: () => ({ os: 'linux', arch: 'x86_64', totalMemoryMb: 8192, java: null }),
    }));
    const { page, context } = await openSettings(backend);
    await waitFor(async () => (await page.$eval('.ram-slider', (s) => s.max)) === '8192', 3000, 'top');
    assert.equal(await page.$eval('.ram-slider', (s) => s.value), '8192');
    assert.equal(await text(page, '.ram-amount'), '12 GB');
    await new Promise((resolve) => { setTimeout(resolve, 400); });
    assert.equal(backend.calls.filter((c) => c.cmd === 'save_settings').length, 0);
    await page.$eval('.ram-slider', (s) => {
      s.value = '6144';
      s.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await waitFor(() => backend.calls.some((c) => c.cmd === 'save_settings'), 3000, 'save');
    assert.equal(backend.calls.find((c) => c.cmd === 'save_settings').args.settings.ramMb, 6144);
    assert.equal(await text(page, '.ram-amount'), '6 GB');
    await context.close();
  });
});

describe('server address', () => {
  const enter = async (page, value) => {
    await page.fill('[data-server]', value);
    await page.$eval('[data-server]', (f) => f.dispatchEvent(new Event('change', { bubbles: true })));
  };

  test('an address without a scheme is refused and nothing is saved', async () => {
    const backend = fakeBackend(handlers());
    const { page, context } = await openSettings(backend);
    for (const bad of ['play.example.com', 'https://', 'https:// spaced.example', 'ftp://files.example']) {
      await enter(page, bad);
      await waitFor(async () => (await toasts(page)).some((t) => t.startsWith('That isn’t a server address|')), 3000, bad);
      await page.$$eval('.toast', (nodes) => nodes.forEach((n) => n.remove()));
    }
    assert.equal(backend.calls.filter((c) => c.cmd === 'save_settings').length, 0);
    await context.close();
  });

  test('a reachable address is saved, announced and the pages start over', async () => {
    let catalogAsks = 0;
    const backend = fakeBackend(handlers({
      get_catalog: () => {
        catalogAsks += 1;
        return { ...bootHandlers().get_catalog(), source: 'server', base: catalogAsks > 1 ? 'https://play.example.com' : 'http://127.0.0.1:9' };
      },
    }));
    const { page, context, record } = await openSettings(backend);
    const readyLines = () => record.logs.filter((l) => l.startsWith('[ui:info] ready')).length;
    await enter(page, '  https://play.example.com//  ');
    await waitFor(async () => (await toasts(page)).includes('Connected|https://play.example.com'), 3000, 'connected');
    const saved = backend.calls.find((c) => c.cmd === 'save_settings');
    assert.equal(saved.args.settings.serverUrl, 'https://play.example.com');
    await waitFor(() => readyLines() === 2, 8000, 'reload');
    await context.close();
  });

  test('an unreachable address keeps the page; an empty one tests the built-in address', async () => {
    let source = 'server';
    const backend = fakeBackend(handlers({
      get_catalog: () => ({ ...bootHandlers().get_catalog(), source, base: 'http://127.0.0.1:9' }),
    }));
    const { page, context, record } = await openSettings(backend);
    source = 'cache';
    await enter(page, 'https://down.example.com');
    await waitFor(async () => (await toasts(page)).includes('Can’t reach that server|https://down.example.com'), 3000, 'unreachable');
    assert.equal(await text(page, '.server-status'), 'Can’t reach the server: showing the servers and news from your last visit.');
    source = 'bundled';
    await enter(page, '');
    await waitFor(async () => (await toasts(page)).includes('Can’t reach that server|The built-in address isn’t answering.'), 3000, 'built-in');
    const saves = backend.calls.filter((c) => c.cmd === 'save_settings').map((c) => c.args.settings.serverUrl);
    assert.deepEqual(saves, ['https://down.example.com', '']);
    assert.equal(await text(page, '.server-status'), 'Not connected: showing the built-in servers.');
    await settle();
    assert.equal(record.logs.filter((l) => l.startsWith('[ui:info] ready')).length, 1, 'no reload');
    await context.close();
  });
});

test('the Java probe runs only after the new path has been saved', async () => {
  const saving = gate();
  const events = [];
  const backend = fakeBackend(handlers({
    save_settings: async ({ settings }) => {
      events.push('save asked');
      await saving.promise;
      events.push('save answered');
      return settings;
    },
    system_info: () => {
      events.push('probe');
      return { os: 'linux', arch: 'x86_64', totalMemoryMb: 8192, java: { path: '/opt/jdk/bin/java', version: '21.0.2', runtime: '' } };
    },
  }));
  const { page, context } = await openSettings(backend);
  await waitFor(() => events.includes('probe'), 3000, 'first probe');
  events.length = 0;
  await page.fill('[data-java]', '  /opt/jdk/bin/java ');
  await page.$eval('[data-java]', (f) => f.dispatchEvent(new Event('change', { bubbles: true })));
  await waitFor(() => events.includes('save asked'), 3000, 'save');
  await new Promise((resolve) => { setTimeout(resolve, 700); });
  assert.deepEqual(events, ['save asked'], 'no probe while the save is out');
  saving.open();
  await waitFor(() => events.includes('probe'), 3000, 'probe after save');
  assert.deepEqual(events, ['save asked', 'save answered', 'probe']);
  assert.equal(backend.calls.find((c) => c.cmd === 'save_settings').args.settings.javaPath, '/opt/jdk/bin/java');
  await waitFor(async () => (await text(page, '.java-card b')) === 'Java 21.0.2', 3000, 'card');
  assert.match(await text(page, '.java-card small'), /^Java runtime$/);
  await context.close();
});

describe('game folder', () => {
  test('a move shows its progress, disables both buttons and ends with the new folder', async () => {
    const moving = gate();
    let folderAsks = 0;
    const backend = fakeBackend(handlers({
      game_folder: () => {
        folderAsks += 1;
        return folderAsks === 1
          ? { path: '/home/ember/custom', display: '~/custom', isDefault: false, missing: false, size: 4 * GIB }
          : { path: '/mnt/games/hl', display: '/mnt/games/hl', isDefault: false, missing: false, size: 4 * GIB };
      },
      pick_game_folder: () => ({ path: '/mnt/games/hl', hasGame: false }),
      move_game_folder: () => moving.promise,
    }));
    const { page, context, fire: send } = await openSettings(backend);
    await waitFor(async () => (await text(page, '.folder-status')) === '4.0 GB · moved here', 3000, 'folder');
    await page.click('[data-change]');
    await page.waitForSelector('.modal h2');
    assert.equal(await text(page, '.modal h2'), 'Move the game files?');
    assert.equal(await text(page, '.modal p'),
      'Versions, Java and your modpacks with their worlds (4.0 GB) move to /mnt/games/hl. To another drive they’re copied first, which can take a few minutes.');
    // The dialog takes the focus on the frame after it opens.
    await waitFor(() => page.evaluate(() => document.activeElement?.textContent.trim() === 'Move'), 3000, 'focus on Move');
    await page.click('.modal [data-yes]');
    await waitFor(() => backend.calls.some((c) => c.cmd === 'move_game_folder'), 3000, 'move');
    assert.deepEqual(backend.calls.find((c) => c.cmd === 'move_game_folder').args, { to: '/mnt/games/hl' });
    await send('folder:moving', { done: 1.5 * GIB, total: 4 * GIB });
    await waitFor(async () => (await text(page, '.folder-status')) === 'Moving… 1.5 of 4.0 GB', 3000, 'progress');
    assert.equal(await page.$eval('.folder-progress', (n) => n.hidden), false);
    assert.equal(await page.$eval('.folder-progress .bar i', (n) => n.style.getPropertyValue('--p')), '0.38');
    assert.deepEqual(await page.$$eval('[data-change], [data-default]', (b) => b.map((x) => x.disabled)), [true, true]);
    await screenshot(page, 'settings-move-in-progress');
    moving.open({ path: '/mnt/games/hl', display: '/mnt/games/hl', isDefault: false, missing: false, size: null });
    await waitFor(async () => (await toasts(page)).includes('Game folder moved|/mnt/games/hl'), 3000, 'moved');
    await waitFor(() => folderAsks === 2, 3000, 'folder asked again');
    await waitFor(async () => (await text(page, '.folder-status')) === '4.0 GB · moved here', 3000, 'new folder');
    assert.equal(await text(page, '.folder-path'), '/mnt/games/hl');
    assert.deepEqual(await page.$$eval('[data-change], [data-default]', (b) => b.map((x) => x.disabled)), [false, false]);
    await context.close();
  });

  test('a folder with game files is switched to, not moved; a failed switch says so', async () => {
    const backend = fakeBackend(handlers({
      // The launcher names itself, whatever the catalog is called.
      get_catalog: () => ({ ...sampleCatalog(), name: 'Emberfall', source: 'server', base: 'http://127.0.0.1:9' }),
      pick_game_folder: () => ({ path: '/mnt/old-games', hasGame: true }),
      use_game_folder: () => { throw 'Close Minecraft first: it\'s using the game folder.'; },
    }));
    const { page, context } = await openSettings(backend);
    await waitFor(async () => (await text(page, '.folder-status')).endsWith('the default place'), 3000, 'folder');
    assert.equal(await page.$eval('[data-default]', (b) => b.hidden), true);
    await page.click('[data-change]');
    await page.waitForSelector('.modal h2');
    assert.equal(await text(page, '.modal h2'), 'Use the game files there?');
    assert.equal(await text(page, '.modal p'),
      '/mnt/old-games already has game files. Hearthlode switches to them; the ones in ~/.local/share/hearthlode/minecraft stay where they are.');
    await page.click('.modal [data-yes]');
    await waitFor(async () => (await toasts(page)).includes('The game folder didn’t move|Close Minecraft first: it\'s using the game folder.'), 3000, 'refused');
    assert.deepEqual(backend.calls.find((c) => c.cmd === 'use_game_folder').args, { path: '/mnt/old-games' });
    assert.equal(backend.calls.some((c) => c.cmd === 'move_game_folder'), false);
    await context.close();
  });

  test('"Move the game files?" holds the keyboard: Tab goes round its buttons, the page behind is inert, Escape gives the focus back', async () => {
    const backend = fakeBackend(handlers({ pick_game_folder: () => ({ path: '/mnt/games/hl', hasGame: false }) }));
    const { page, context } = await openSettings(backend);
    await waitFor(async () => (await text(page, '.folder-status')).endsWith('the default place'), 3000, 'folder');
    await page.focus('[data-change]');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await focusSeen(page)).what === 'Move', 3000, 'the focus on Move');
    await animationsDone(page, '.modal');
    const seen = (what) => ({ what, marked: true, onTop: true });
    const walk = [];
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      walk.push(await focusSeen(page));
    }
    assert.deepEqual(walk, ['Cancel', 'Move', 'Cancel', 'Move', 'Cancel', 'Move'].map(seen));
    await screenshot(page, 'settings-move-dialog-focus');
    // Nothing behind the dialog takes the focus, however it is asked.
    const behind = await page.evaluate(() => {
      const change = document.querySelector('[data-change]');
      change.focus();
      return { inert: Boolean(change.closest('[inert]')), took: document.activeElement === change };
    });
    assert.deepEqual(behind, { inert: true, took: false });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.overlay', { state: 'detached' });
    assert.deepEqual(await focusSeen(page), seen('Change…'));
    assert.equal(await page.$eval('[data-change]', (b) => Boolean(b.closest('[inert]'))), false);
    assert.equal(backend.calls.some((c) => c.cmd === 'move_game_folder'), false);
    await context.close();
  });

  test('"Open the game folder" says so when the desktop’s opener fails', async () => {
    // The real core opens the folder; `true` and `false` stand in for the opener.
    for (const [opener, toast] of [['false', /^Couldn’t open it\|Couldn't open .*\/minecraft: false exited with code 1$/], ['true', null]]) {
      const core = await coreBackend({ endpoints: { desktopOpener: opener } });
      const fake = fakeBackend(handlers());
      const answers = [];
      const backend = {
        calls: [],
        invoke: async (cmd, args) => {
          if (cmd !== 'open_game_folder') return fake.invoke(cmd, args);
          const answer = await core.invoke(cmd, args);
          answers.push(answer);
          return answer;
        },
      };
      const { page, context } = await openSettings(backend);
      await page.click('[data-open]');
      await waitFor(() => answers.length === 1, 8000, 'the answer');
      assert.equal(answers[0].ok, !toast, opener);
      if (toast) await waitFor(async () => (await toasts(page)).some((t) => toast.test(t)), 3000, `the toast for ${opener}`);
      else assert.deepEqual(await toasts(page), [], opener);
      await context.close();
      await core.close();
    }
  });
});

describe('about', () => {
  test('the Discord switch needs the catalog’s Discord section; switches save their key', async () => {
    for (const discord of [null, { clientId: '123' }]) {
      const backend = fakeBackend(handlers({ get_catalog: () => ({ ...bootHandlers().get_catalog(), discord }) }));
      const { page, context } = await openSettings(backend);
      assert.equal(Boolean(await page.$('[data-key="discord"]')), Boolean(discord), `discord ${JSON.stringify(discord)}`);
      if (discord) {
        await page.click('label:has([data-key="discord"])');
        await waitFor(() => backend.calls.some((c) => c.cmd === 'save_settings'), 3000, 'save');
        assert.equal(backend.calls.find((c) => c.cmd === 'save_settings').args.settings.discord, false);
        await page.waitForSelector('.saved-mark.is-on');
      }
      await context.close();
    }
  });

  test('the update row shows a failed update with its message and a retry', async () => {
    const backend = fakeBackend(handlers({ update_status: () => ({ state: 'failed', message: 'The signature did not match' }), update_check: () => ({ state: 'checking' }) }));
    const { page, context, fire: send } = await openSettings(backend);
    assert.equal(await text(page, '.update-row .update-text span'), 'Couldn’t update');
    assert.equal(await text(page, '.update-row small'), 'The signature did not match');
    await page.click('[data-update]');
    await waitFor(async () => (await text(page, '.update-row')) === 'Checking…', 3000, 'checking');
    await send('update:status', { state: 'off' });
    await waitFor(async () => (await text(page, '.update-row')) === 'Builds from your server update themselves', 3000, 'off');
    assert.equal(await page.$('[data-update]'), null);
    await context.close();
  });
});

// ---- the skin editor ----

// A PNG of the given size made in the page; `slimGaps` clears the columns
// that Alex-style arms leave empty.
const png = (page, w, h, slimGaps = false) => page.evaluate(async ([width, height, gaps]) => {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  g.fillStyle = '#3a6';
  g.fillRect(0, 0, width, height);
  if (gaps) for (const [x, y, cw, ch] of [[50, 16, 2, 4], [54, 20, 2, 12], [42, 48, 2, 4], [46, 52, 2, 12]]) g.clearRect(x, y, cw, ch);
  const blob = await new Promise((resolve) => { canvas.toBlob(resolve, 'image/png'); });
  return [...new Uint8Array(await blob.arrayBuffer())];
}, [w, h, slimGaps]);

const choose = async (page, kind, bytes, name = 'skin.png') => {
  const chooser = page.waitForEvent('filechooser');
  await page.click(`[data-upload="${kind}"]`);
  await (await chooser).setFiles({ name, mimeType: 'image/png', buffer: Buffer.from(bytes) });
};

const skinOf = (model, hash = 'h1') => ({ hash, model, data: 'data:image/png;base64,iVBORw0KGgo=' });

describe('skin editor', () => {
  test('skins and capes are checked and uploaded with the arm model of the image', async () => {
    const uploads = [];
    let saved = { skin: null, cape: null };
    const holding = gate();
    const backend = fakeBackend(handlers({
      skin_upload: async ({ png: bytes, model }) => {
        uploads.push({ kind: 'skin', model, bytes: bytes.length });
        if (uploads.length === 2) await holding.promise;
        saved = { ...saved, skin: skinOf(model, `s${uploads.length}`) };
        return saved;
      },
      cape_upload: ({ png: bytes }) => {
        uploads.push({ kind: 'cape', bytes: bytes.length });
        saved = { ...saved, cape: { hash: 'c1', data: 'data:image/png;base64,iVBORw0KGgo=' } };
        return saved;
      },
    }));
    const { page, context } = await openSettings(backend);
    const active = () => page.$eval('.seg-btn.is-active', (b) => b.dataset.model);

    await choose(page, 'skin', await png(page, 64, 32));
    await waitFor(() => uploads.length === 1, 3000, 'old skin');
    assert.equal(uploads[0].model, 'classic');
    await waitFor(async () => (await toasts(page)).includes('Skin saved|Friends see it in the game right away.'), 3000, 'saved');

    await choose(page, 'skin', await png(page, 64, 64, true));
    await waitFor(() => uploads.length === 2, 3000, 'slim skin');
    assert.equal(uploads[1].model, 'slim');
    assert.equal(await active(), 'slim', 'the choice moves before the upload answers');
    assert.equal(await page.$eval('[data-upload="skin"]', (b) => b.disabled && b.classList.contains('is-loading')), true);
    holding.open();
    await waitFor(async () => !(await page.$eval('[data-upload="skin"]', (b) => b.disabled)), 3000, 'done');

    await choose(page, 'skin', await png(page, 128, 128));
    await waitFor(async () => (await toasts(page)).includes('That isn’t a skin|Skins are 64×64 pixels (or the old 64×32). This one is 128×128.'), 3000, 'refused');
    await choose(page, 'cape', await png(page, 128, 64), 'cape.png');
    await waitFor(() => uploads.length === 3, 3000, 'cape');
    assert.equal(uploads[2].kind, 'cape');
    await choose(page, 'cape', await png(page, 100, 50), 'cape.png');
    await waitFor(async () => (await toasts(page)).some((t) => t.startsWith('That isn’t a cape|') && t.endsWith('This one is 100×50.')), 3000, 'bad cape');
    await choose(page, 'skin', [...Buffer.from('not an image at all')], 'notes.png');
    await waitFor(async () => (await toasts(page)).includes('Couldn’t use that image|That isn’t a PNG image.'), 3000, 'not an image');
    assert.equal(uploads.length, 3);
    assert.equal(await text(page, '[data-note="cape"]'), 'On your back in the game.');
    await context.close();
  });

  test('a failed upload puts the saved model back; Slim without a skin calls nothing', async () => {
    const backend = fakeBackend(handlers({
      textures_mine: () => ({ skin: null, cape: null }),
      default_skins: () => ({ classic: 'data:image/png;base64,Q0xBU1NJQw==', slim: 'data:image/png;base64,U0xJTQ==' }),
      skin_upload: () => { throw 'That image is too big (256 KB at most)'; },
    }));
    const { page, context } = await openSettings(backend);
    const active = () => page.$eval('.seg-btn.is-active', (b) => b.dataset.model);
    const lastWorn = () => page.evaluate(() => window.__viewerCalls.filter((c) => c[0] === 'skin').at(-1)?.slice(1));
    await waitFor(async () => (await lastWorn())?.[0] === 'data:image/png;base64,Q0xBU1NJQw==', 3000, 'default classic');
    await page.click('[data-model="slim"]');
    assert.equal(await active(), 'slim');
    await waitFor(async () => (await lastWorn())?.[0] === 'data:image/png;base64,U0xJTQ==', 3000, 'default slim');
    assert.equal((await lastWorn())[1], 'slim');
    await settle();
    assert.equal(backend.calls.some((c) => c.cmd === 'skin_model'), false);
    await page.click('[data-model="classic"]');
    await choose(page, 'skin', await png(page, 64, 64, true));
    await waitFor(async () => (await toasts(page)).includes('Couldn’t save your skin|That image is too big (256 KB at most)'), 3000, 'failure');
    assert.equal(await active(), 'classic');
    // The preview went on the model, then the saved look came back.
    const worn = await page.evaluate(() => window.__viewerCalls.filter((c) => c[0] === 'skin'));
    const previewAt = worn.findIndex(([, url, model]) => model === 'slim' && url.startsWith('data:image/png'));
    assert.ok(previewAt >= 0, 'the preview was shown');
    assert.notEqual(worn.at(-1)[1], worn[previewAt][1]);
    assert.equal(worn.at(-1)[2], 'default');
    assert.deepEqual(await page.$$eval('[data-remove]', (b) => b.map((x) => x.disabled)), [true, true]);
    await context.close();
  });

  test('an offline account sees the default skin and no upload controls', async () => {
    const backend = fakeBackend(handlers({ restore_session: () => sessionOf('offline', 'Wanderer') }));
    const { page, context } = await openSettings(backend);
    assert.equal(await page.$('[data-upload]'), null);
    assert.equal(await page.$('.seg'), null);
    assert.equal(await text(page, '[data-note="skin"]'), 'Offline accounts have no skin: in the game you look like Steve or Alex.');
    assert.ok(backend.calls.some((c) => c.cmd === 'default_skins'));
    await context.close();
  });

  // With reduced motion the model stands still and is drawn only when it
  // changes: it must still be drawn once dressed.
  for (const reducedMotion of ['no-preference', 'reduce']) test(`the viewer is fetched only once Settings opens and shows the model (motion: ${reducedMotion})`, async () => {
    // No skin and no default skins: the model wears the player's generated placeholder.
    const backend = fakeBackend(handlers({ default_skins: () => null }));
    const pages = await openPages(rig, { backend, reducedMotion });
    const { page, record, context } = pages;
    await waitFor(() => record.logs.some((l) => l.startsWith('[ui:info] ready')), 15000, 'boot');
    await settle();
    assert.equal(record.served.some((p) => p.startsWith('/vendor/')), false, 'nothing of the viewer before Settings');
    await mountPage(page, '/js/views/settings.js#renderSettings', ['fn:signOut', 'fn:setTheme']);
    // Software WebGL is slow on a busy machine.
    await page.waitForSelector('.skin-stage.is-ready', { timeout: 60000 });
    assert.deepEqual(record.served.filter((p) => p.startsWith('/vendor/')), ['/vendor/skinview3d.bundle.js']);
    // The model is drawn: many pixels of the stage differ from its corner.
    await new Promise((resolve) => { setTimeout(resolve, 500); });
    const shot = (await page.locator('.skin-stage').screenshot()).toString('base64');
    const drawn = await page.evaluate(async (b64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${b64}`;
      await image.decode();
      const c = document.createElement('canvas');
      c.width = image.width;
      c.height = image.height;
      const g = c.getContext('2d');
      g.drawImage(image, 0, 0);
      const { data } = g.getImageData(0, 0, c.width, c.height);
      const centre = (Math.floor(c.height / 2) * c.width) * 4;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        // Differs clearly from the backdrop at the stage's left edge, same row.
        const row = Math.floor(i / 4 / c.width) * c.width * 4;
        if (Math.abs(data[i] - data[row]) + Math.abs(data[i + 1] - data[row + 1]) + Math.abs(data[i + 2] - data[row + 2]) > 60) n += 1;
      }
      return { n, centre };
    }, shot);
    assert.ok(drawn.n > 2000, `only ${drawn.n} drawn pixels`);
    await page.$eval('.skin-editor', (n) => n.scrollIntoView({ block: 'center' }));
    await screenshot(page, reducedMotion === 'reduce' ? 'settings-skin-editor-still' : 'settings-skin-editor');
    await page.evaluate(() => window.__view.destroy());
    assert.deepEqual(record.errors, []);
    await context.close();
  });

  test('without WebGL the stage shows itself broken and uploads still work', async () => {
    const backend = fakeBackend(handlers({ skin_upload: ({ model }) => ({ skin: skinOf(model), cape: null }) }));
    const noWebGL = () => {
      const plain = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
        return /webgl/i.test(String(kind)) ? null : plain.call(this, kind, ...rest);
      };
    };
    const { page, context, record } = await openSettings(backend, { realViewer: true, init: noWebGL });
    await page.waitForSelector('.skin-stage.is-broken', { timeout: 15000 });
    assert.equal(await page.$eval('.skin-stage', (s) => s.classList.contains('is-loading')), false);
    await choose(page, 'skin', await png(page, 64, 32));
    await waitFor(async () => (await toasts(page)).includes('Skin saved|Friends see it in the game right away.'), 3000, 'saved');
    assert.ok(record.logs.some((l) => l.startsWith('[ui:error] skin editor: the 3D viewer could not start')));
    assert.deepEqual(record.errors, []);
    await context.close();
  });

  test('a friend’s skin change drops their face; the player’s own change elsewhere reloads the textures', async () => {
    let mine = { skin: skinOf('classic', 'a'), cape: null };
    const backend = fakeBackend(handlers({ textures_mine: () => mine }));
    const { page, context, fire: send } = await openSettings(backend);
    const asks = () => backend.calls.filter((c) => c.cmd === 'textures_mine').length;
    const before = asks();
    await page.evaluate(() => {
      window.__faces = [];
      import('/js/state.js').then(({ subscribe }) => subscribe('faces', (uuid) => window.__faces.push(uuid)));
    });
    await send('friends:textures', { uuid: '0a1b2c3d-0000-4000-8000-00000000beef', skin: { hash: 'a', model: 'classic' }, cape: null });
    await send('friends:textures', { uuid: 'ffffffff-0000-4000-8000-000000000001', skin: { hash: 'z', model: 'slim' }, cape: null });
    await waitFor(() => page.evaluate(() => window.__faces.length === 1), 3000, 'face dropped');
    assert.equal(asks(), before, 'the same textures are not asked again');
    mine = { skin: skinOf('slim', 'b'), cape: null };
    await send('friends:textures', { uuid: '0a1b2c3d-0000-4000-8000-00000000beef', skin: { hash: 'b', model: 'slim' }, cape: null });
    await waitFor(() => asks() === before + 1, 3000, 'reload');
    await waitFor(async () => (await page.$eval('.seg-btn.is-active', (b) => b.dataset.model)) === 'slim', 3000, 'model follows');
    await context.close();
  });
});

describe('theme', () => {
  test('the open page marks the theme picked from the account menu', async () => {
    const pages = await openPages(rig, { backend: fakeBackend(handlers()), init: fakeViewer });
    await waitFor(() => pages.record.logs.includes('[ui:info] ready: app view'), 15000, 'the main screen');
    const { page } = pages;
    const fromMenu = async (item) => {
      await page.click('[data-account]');
      await page.click(`.account-pop [data-item="${item}"]`);
    };
    const marked = () => page.$$eval('.page-host > .settings-page [data-theme-choice]', (buttons) => buttons
      .filter((b) => b.classList.contains('is-active') && b.getAttribute('aria-checked') === 'true')
      .map((b) => b.dataset.themeChoice).join(','));
    await fromMenu('settings');
    await page.waitForSelector('.page-host > .settings-page:not(.page-leave)');
    assert.equal(await marked(), 'dark');
    for (const theme of ['light', 'dark', 'light']) {
      await fromMenu('theme');
      await waitFor(async () => (await page.getAttribute('html', 'data-theme')) === theme, 3000, `the ${theme} theme`);
      await waitFor(async () => (await marked()) === theme, 3000, `${theme} marked on the page`);
    }
    await page.waitForTimeout(800);
    await screenshot(page, 'settings-theme-from-menu');
    await pages.context.close();
  });
});
