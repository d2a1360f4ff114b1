// The modpack editor in the browser: a new pack starting on the most popular
// mods, loader-version labels and unsupported versions, the latest search
// winning over slower older ones, adding with dependencies and duplicates
// across the two sites, locked version and loader, and saving.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  animationsDone, bootHandlers, fakeBackend, focusSeen, launchBrowser, openPages, sampleCatalog, screenshot, sessionOf, toasts, waitFor,
} from './rig.mjs';

let rig;
before(async () => { rig = await launchBrowser(); });
after(async () => { await rig?.close(); });

const gate = () => {
  let open;
  const promise = new Promise((resolve) => { open = resolve; });
  return { promise, open };
};

const VERSIONS = [{ id: '1.21.4' }, { id: '1.21.1' }, { id: '1.20.1' }, { id: '1.4.7' }, { id: '1.4.6' }, { id: '1.2.5' }];
const BUILDS = {
  Fabric: [{ version: '0.16.10', stable: true }, { version: '0.16.10-rc.1', stable: false }, { version: '0.16.9', stable: true }],
  Forge: [{ version: '54.0.16', stable: false }, { version: '54.0.12', stable: true }, { version: '54.0.1-beta', stable: false }],
  Quilt: [{ version: '0.28.0-beta.3', stable: false }],
  NeoForge: [{ version: '21.4.10-beta', stable: false }],
};

const hit = (id, title, extra = {}) => ({
  id, title, author: 'jellysquid', description: `${title} does things`, downloads: 1234567, icon: `https://cdn.modrinth.com/data/${id}/icon.png`, ...extra,
});

const catalog = (curseforge) => ({ ...sampleCatalog(), source: 'server', base: 'http://127.0.0.1:9', curseforge });

const open = async (overrides = {}, { packId = null, curseforge = true } = {}) => {
  const backend = fakeBackend(bootHandlers({
    restore_session: () => sessionOf('password', 'Ember_Fox'),
    get_catalog: () => catalog(curseforge),
    textures_mine: () => ({ skin: null, cape: null }),
    friends_state: () => ({ connected: true, friends: [{ uuid: 'f1', username: 'Lumen' }, { uuid: 'f2', username: 'Quartz' }], incoming: [], outgoing: [] }),
    update_status: () => ({ state: 'off' }),
    packs_list: () => [],
    game_versions: () => VERSIONS,
    loader_versions: ({ loader, mc }) => (mc === '1.4.7' ? [] : BUILDS[loader] ?? []),
    pack_search: () => [],
    ...overrides,
  }));
  const pages = await openPages(rig, { backend });
  await waitFor(() => pages.record.logs.some((l) => l.startsWith('[ui:info] ready')), 15000, 'boot');
  await pages.page.evaluate(async (id) => {
    window.__saved = [];
    const { openPackEditor } = await import('/js/views/pack-editor.js');
    openPackEditor(id, (pack) => window.__saved.push(pack));
  }, packId);
  await pages.page.waitForSelector('.modal-pack .pack-editor');
  return { ...pages, backend };
};

const options = (page, name) => page.$$eval(`.pack-editor [name="${name}"] option`, (os) => os.map((o) => o.textContent.trim()));
const hitRows = (page) => page.$$eval('.hit-row', (rows) => rows.map((r) => `${r.querySelector('b').textContent}|${r.querySelector('[data-add]') ? 'Add' : r.querySelector('.added-mark')?.textContent.trim()}`));
const searches = (backend) => backend.calls.filter((c) => c.cmd === 'pack_search').map((c) => c.args);

test('a new pack starts on the newest playable version and the most popular mods', async () => {
  const { page, context, backend, record } = await open({
    pack_search: () => [
      hit('AANobbMI', 'Sodium'),
      hit('gvQqBUqZ', 'Lithium', { icon: 'https://evil.example.com/x.png' }),
      hit('P7dR8mSH', 'Fabric API', { icon: 'https://cdn.modrinth.com.evil.example/x.png' }),
      hit('iris', 'iris', { icon: 'javascript:alert(1)' }),
    ],
  });
  assert.equal(await page.$eval('.pack-head h2', (n) => n.textContent), 'New modpack');
  // 960 x 680 at most, 64 px short of the window's height, with a 318 px column.
  const box = await page.$eval('.modal-pack', (n) => [n.offsetWidth, n.offsetHeight, n.querySelector('.pack-left').offsetWidth]);
  assert.deepEqual(box, [960, 720 - 64, 318]);
  // The artwork chips share one row; the selects drop the engine's own look
  // (grey, with a solid triangle in WebKitGTK) for the loader button's.
  const look = await page.evaluate(() => ({
    chipRows: new Set([...document.querySelectorAll('.pack-art-choice .chip')].map((c) => c.offsetTop)).size,
    selects: [...document.querySelectorAll('.pack-editor select')].map((n) => [getComputedStyle(n).appearance, getComputedStyle(n).backgroundImage.startsWith('url(')]),
  }));
  assert.deepEqual(look, { chipRows: 1, selects: [['none', true], ['none', true]] });
  assert.deepEqual(await options(page, 'version'), ['1.21.4', '1.21.1', '1.20.1', '1.4.7']);
  await waitFor(async () => (await hitRows(page)).length === 4, 3000, 'hits');
  assert.deepEqual(searches(backend), [{ queryText: '', mc: '1.21.4', loader: 'Fabric', source: 'modrinth' }]);
  assert.deepEqual(await options(page, 'loaderVersion'), ['Latest stable', '0.16.10', '0.16.10-rc.1 (beta)', '0.16.9']);
  // Only the mod hosts' image CDNs are asked for an icon; every hit keeps its letter tile.
  assert.deepEqual(await page.$$eval('.hit-row .mod-tile', (tiles) => tiles.map((t) => t.textContent.trim())), ['S', 'L', 'F', 'I']);
  await waitFor(() => record.blocked.length > 0, 3000, 'icon request');
  assert.deepEqual(record.blocked, ['https://cdn.modrinth.com/data/AANobbMI/icon.png']);
  // The icon the rig refused is gone, leaving the letter.
  await waitFor(() => page.$$eval('.hit-row .mod-tile img', (imgs) => imgs.length === 0), 3000, 'broken icon removed');
  assert.equal(await page.$eval('.hit-row small:last-child', (n) => n.textContent), 'jellysquid · 1,234,567 downloads');
  assert.equal(await page.evaluate(() => document.activeElement?.name), 'name');
  await context.close();
});

test('loader versions are marked, a saved one stays, and an unsupported version blocks saving', async () => {
  const pack = {
    id: 'p1', name: 'Old Times', description: '', gameVersion: '1.7.10', loader: 'Forge', loaderVersion: '10.13.4.1614',
    art: 'islands', hue: 30, mods: [], shared: false, allFriends: true, with: [],
  };
  const { page, context, backend } = await open({ pack_get: () => pack, pack_save: ({ pack: p }) => p }, { packId: 'p1' });
  assert.equal(await page.$eval('.pack-head h2', (n) => n.textContent), 'Edit modpack');
  assert.deepEqual(await options(page, 'version'), ['1.7.10', '1.21.4', '1.21.1', '1.20.1', '1.4.7']);
  await waitFor(async () => (await options(page, 'loaderVersion')).length === 5, 3000, 'builds');
  assert.deepEqual(await options(page, 'loaderVersion'), ['Latest stable', '54.0.16', '54.0.12 (recommended)', '54.0.1-beta (beta)', '10.13.4.1614']);
  assert.equal(await page.$eval('[name="loaderVersion"]', (s) => s.value), '10.13.4.1614');

  await page.selectOption('[name="version"]', '1.4.7');
  await page.waitForSelector('.pack-warning:not([hidden])');
  assert.equal(await page.$eval('.pack-warning', (n) => n.textContent), 'Forge doesn’t support Minecraft 1.4.7. Pick another version or loader.');
  assert.equal(await page.$eval('.loader-version-field', (n) => n.hidden), true);
  await page.click('[data-save]');
  await waitFor(async () => (await toasts(page)).includes('Pick a version this loader supports|Forge doesn’t support Minecraft 1.4.7. Pick another version or loader.'), 3000, 'blocked');
  assert.equal(backend.calls.some((c) => c.cmd === 'pack_save'), false);

  // The loader menu marks the current loader; Vanilla cannot be picked yet.
  await page.selectOption('[name="version"]', '1.21.1');
  await page.click('.loader-button');
  assert.deepEqual(await page.$$eval('.loader-menu .menu-item', (items) => items.map((i) => `${[...i.children].map((c) => c.textContent.trim()).filter(Boolean).join(' ')}${i.disabled ? ' (off)' : ''}${i.classList.contains('is-active') ? ' *' : ''}`)),
    ['Fabric', 'Quilt', 'Forge *', 'NeoForge', 'Vanilla Not available yet (off)']);
  await page.click('.loader-menu [data-loader="Quilt"]');
  await waitFor(async () => (await options(page, 'loaderVersion')).join() === 'Latest stable,0.28.0-beta.3 (beta)', 3000, 'quilt builds');
  await page.click('[data-save]');
  await waitFor(() => page.evaluate(() => window.__saved.length === 1), 3000, 'saved');
  const saved = backend.calls.find((c) => c.cmd === 'pack_save').args.pack;
  assert.deepEqual([saved.gameVersion, saved.loader, saved.loaderVersion, saved.name], ['1.21.1', 'Quilt', '', 'Old Times']);
  assert.ok((await toasts(page)).includes('Old Times is saved|It’s in your Library.'));
  await page.waitForSelector('.modal-pack', { state: 'detached' });
  await context.close();
});

test('a saved loader version beyond the first 40 builds keeps its option', async () => {
  const builds = Array.from({ length: 45 }, (_, i) => ({ version: `0.16.${45 - i}`, stable: true }));
  const pack = {
    id: 'p2', name: 'Long Road', description: '', gameVersion: '1.21.1', loader: 'Fabric', loaderVersion: '0.16.2',
    art: 'aurora', hue: 200, mods: [], shared: false, allFriends: true, with: [],
  };
  const { page, context } = await open({ pack_get: () => pack, loader_versions: () => builds }, { packId: 'p2' });
  await waitFor(async () => (await options(page, 'loaderVersion')).length > 1, 3000, 'builds');
  const shown = await options(page, 'loaderVersion');
  assert.deepEqual([shown.length, shown[40], shown.at(-1)], [42, '0.16.6', '0.16.2']);
  assert.equal(await page.$eval('[name="loaderVersion"]', (s) => s.value), '0.16.2');
  await context.close();
});

test('only the latest search and the latest loader versions are drawn', async () => {
  const slow = gate();
  const slowBuilds = gate();
  const { page, context } = await open({
    pack_search: async ({ queryText }) => {
      if (queryText === 'so') {
        await slow.promise;
        return [hit('old1', 'Stale Result')];
      }
      return queryText === 'sodium' ? [hit('AANobbMI', 'Sodium'), hit('xtra', 'Sodium Extra')] : [];
    },
    loader_versions: async ({ loader, mc }) => {
      if (mc === '1.21.1') {
        await slowBuilds.promise;
        return [{ version: '0.1.0-stale', stable: true }];
      }
      return BUILDS[loader] ?? [];
    },
  });
  await page.waitForSelector('.find-field input');
  await page.fill('.find-field input', 'so');
  await page.waitForTimeout(500);
  await page.fill('.find-field input', 'sodium');
  await waitFor(async () => (await hitRows(page)).length === 2, 3000, 'new hits');
  slow.open();
  await page.waitForTimeout(300);
  assert.deepEqual(await hitRows(page), ['Sodium|Add', 'Sodium Extra|Add']);

  await page.selectOption('[name="version"]', '1.21.1');
  await page.selectOption('[name="version"]', '1.20.1');
  await waitFor(async () => (await options(page, 'loaderVersion')).length === 4, 3000, '1.20.1 builds');
  slowBuilds.open();
  await page.waitForTimeout(300);
  assert.deepEqual(await options(page, 'loaderVersion'), ['Latest stable', '0.16.10', '0.16.10-rc.1 (beta)', '0.16.9']);
  await context.close();
});

describe('adding mods', () => {
  test('a mod with its dependencies, the same mod from the other site, and unavailable builds', async () => {
    const { page, context, backend } = await open({
      pack_search: ({ source, queryText }) => (source === 'curseforge'
        ? [hit('394468', 'sodium ', { icon: 'https://media.forgecdn.net/avatars/1/2/sodium.png' }), hit('999', 'Locked Mod')]
        : [hit('AANobbMI', 'Sodium'), hit('P7dR8mSH', 'Fabric API'), hit('iris', 'Iris Shaders')].filter((h) => h.title.toLowerCase().includes(queryText.toLowerCase()))),
      pack_mod_versions: ({ project }) => (project === '999'
        ? [{ id: 'v1', available: false }, { id: 'v2', available: false }]
        : project === 'iris' ? [] : [{ id: `${project}-build`, available: true }]),
      pack_add_mod: ({ projectId }) => ({
        mods: [
          { name: 'Sodium', version: '0.6.5', source: 'modrinth', projectId, sha1: 'a'.repeat(40), icon: 'https://cdn.modrinth.com/data/AANobbMI/icon.png' },
          { name: 'Fabric API', version: '0.110.0', source: 'modrinth', projectId: 'P7dR8mSH', sha1: 'b'.repeat(40), dependencyOf: 'Sodium' },
          { name: 'Indium', version: '1.0.35', source: 'modrinth', projectId: 'Orvt0mRa', sha1: 'c'.repeat(40), dependencyOf: 'Sodium' },
        ],
        warnings: ['Sodium wants Fabric Loader 0.16 or newer'],
      }),
    });
    await waitFor(async () => (await hitRows(page)).length === 3, 3000, 'hits');
    await screenshot(page, 'pack-editor-search-hits');
    await page.click('.hit-row:first-child [data-add]');
    await waitFor(async () => (await toasts(page)).includes('Added Sodium|And 2 mods it needs.'), 3000, 'added');
    assert.ok((await toasts(page)).includes('Heads up|Sodium wants Fabric Loader 0.16 or newer'));
    assert.deepEqual(backend.calls.find((c) => c.cmd === 'pack_add_mod').args,
      { versionId: 'AANobbMI-build', projectId: 'AANobbMI', mc: '1.21.4', loader: 'Fabric', present: [], source: 'modrinth' });
    assert.deepEqual(await hitRows(page), ['Sodium|Added', 'Fabric API|Added', 'Iris Shaders|Add']);
    assert.equal(await page.$eval('.tab-count', (n) => n.textContent), '3');

    await page.click('.hit-row:nth-child(3) [data-add]');
    await waitFor(async () => (await toasts(page)).includes('Couldn’t add Iris Shaders|It has no Fabric build for Minecraft 1.21.4'), 3000, 'no build');
    assert.equal(await page.$eval('.hit-row:nth-child(3) [data-add]', (b) => b.disabled), false);

    // CurseForge: the same mod by name is already in; a locked one fails.
    await page.click('[data-source="curseforge"]');
    assert.equal(await page.$eval('.find-field input', (i) => i.placeholder), 'Search CurseForge');
    await waitFor(async () => (await hitRows(page)).join() === 'sodium |Added,Locked Mod|Add', 3000, 'curseforge hits');
    await page.click('.hit-row:nth-child(2) [data-add]');
    await waitFor(async () => (await toasts(page)).includes('Couldn’t add Locked Mod|Its author only allows downloads through the CurseForge app'), 3000, 'locked');
    assert.equal(backend.calls.filter((c) => c.cmd === 'pack_add_mod').length, 1);

    // The mods lock the version and the loader until the last one goes.
    await page.click('[data-tab="mods"]');
    assert.deepEqual(await page.$$eval('.mod-row', (rows) => rows.map((r) => `${r.querySelector('b').textContent}|${r.querySelector('small').textContent}|${r.querySelector('.mod-source').textContent}`)),
      ['Sodium|0.6.5|Modrinth', 'Fabric API|0.110.0 · Needed by Sodium|Modrinth', 'Indium|1.0.35 · Needed by Sodium|Modrinth']);
    assert.deepEqual(await page.$$eval('[name="version"], .loader-button', (c) => c.map((x) => x.disabled)), [true, true]);
    await page.click('[aria-label="Remove Indium"]');
    await page.click('[aria-label="Remove Fabric API"]');
    assert.deepEqual(await page.$$eval('[name="version"], .loader-button', (c) => c.map((x) => x.disabled)), [true, true]);
    await page.click('[aria-label="Remove Sodium"]');
    assert.deepEqual(await page.$$eval('[name="version"], .loader-button', (c) => c.map((x) => x.disabled)), [false, false]);
    assert.equal(await page.$eval('.pane-empty b', (n) => n.textContent), 'No mods yet');
    assert.match(await page.$eval('.pane-empty p', (n) => n.textContent), /Modrinth or CurseForge/);
    await context.close();
  });

  test('the first mod, from a search or from files, leaves "Share with friends" where the pointer is heading', async () => {
    const jar = { name: 'Minimap', version: '1.0', source: 'local', sha1: 'd'.repeat(40), fileName: 'Minimap.jar', size: 10 };
    // What must not move: the switch and the footer, and on the search side
    // the next hit's Add button (adding from files shows the mods instead).
    const cases = [
      ['from a search hit', '.hit-row:first-child [data-add]', 'find', ['.pack-share .switch', '[data-save]', '.hit-row:last-child [data-add]']],
      ['from files', '[data-add-files]', 'mods', ['.pack-share .switch', '[data-save]']],
    ];
    for (const [name, add, pane, still] of cases) {
      const { page, context } = await open({
        pack_search: () => [hit('AANobbMI', 'Sodium'), hit('P7dR8mSH', 'Fabric API')],
        pack_mod_versions: ({ project }) => [{ id: `${project}-build`, available: true }],
        pack_add_mod: ({ projectId }) => ({ mods: [{ name: 'Sodium', version: '0.6.5', source: 'modrinth', projectId, sha1: 'a'.repeat(40) }], warnings: [] }),
        pack_add_files: () => [jar],
      }, { curseforge: false });
      await waitFor(async () => (await hitRows(page)).length === 2, 3000, `${name}: hits`);
      await animationsDone(page, '.modal-pack');
      const boxes = () => page.evaluate((list) => Object.fromEntries(list
        .map((s) => [s, document.querySelector(s)?.getBoundingClientRect().toJSON() ?? null])), still);
      const before = await boxes();
      await page.click(add);
      await waitFor(async () => (await page.$eval('.tab-count', (n) => n.textContent)) === '1', 3000, `${name}: added`);
      await page.waitForTimeout(100);
      assert.deepEqual(await boxes(), before, name);
      // The note says why the version and loader are locked, over the mods.
      await page.click('[data-tab="mods"]');
      assert.deepEqual(await page.$$eval('[name="version"], .loader-button', (c) => c.map((x) => x.disabled)), [true, true], name);
      assert.equal(await page.$eval('[data-pane="mods"] .pack-locked', (n) => n.textContent.trim()), 'The mods are for this version and loader. Remove them all to switch.');
      await screenshot(page, `pack-editor-first-mod-${pane}`);
      await page.click('[data-remove-all]');
      assert.deepEqual(await page.$$eval('[name="version"], .loader-button', (c) => c.map((x) => x.disabled)), [false, false], name);
      assert.deepEqual((await boxes())['.pack-share .switch'], before['.pack-share .switch'], `${name}: after removing them all`);
      await context.close();
    }
  });

  test('files from the computer join once, and sharing tells what friends won’t get', async () => {
    const jar = (name, sha) => ({ name, version: '1.0', source: 'local', sha1: sha.repeat(40), fileName: `${name}.jar`, size: 10 });
    const picks = [[jar('Minimap', 'd')], [jar('Minimap', 'd'), jar('Shaders', 'e')]];
    const { page, context, backend } = await open({
      pack_add_files: () => picks.shift(),
      pack_save: ({ pack }) => ({ ...pack, id: 'new1' }),
    }, { curseforge: false });
    await page.fill('[name="name"]', 'Cozy Pack');
    assert.equal(await page.$('[data-source]'), null);
    await waitFor(async () => (await page.$eval('.hits', (n) => n.textContent.trim())) === 'Nothing on Modrinth for Fabric 1.21.4.', 3000, 'empty');
    await page.click('[data-add-files]');
    await waitFor(async () => (await page.$$('.mod-row')).length === 1, 3000, 'one jar');
    await page.click('[data-add-files]');
    await waitFor(async () => (await page.$$('.mod-row')).length === 2, 3000, 'two jars');
    assert.equal(await page.$eval('.mod-row .mod-source', (n) => n.textContent), 'This computer');
    // Back on "Find mods", a search that found nothing is asked again.
    assert.equal(searches(backend).length, 1);
    await page.click('[data-tab="find"]');
    await waitFor(() => searches(backend).length === 2, 3000, 'the search asked again');
    await page.click('.pack-share .switch');
    assert.equal(await page.$eval('.local-note', (n) => n.textContent),
      'Friends won’t get the 2 mods you added from files. They can still join you if those only change your own game, like a minimap or shaders.');
    await page.click('[data-all="false"]');
    await page.check('[data-friend="f2"]');
    await page.click('[data-save]');
    await waitFor(() => page.evaluate(() => window.__saved.length === 1), 3000, 'created');
    const sent = backend.calls.find((c) => c.cmd === 'pack_save').args.pack;
    assert.deepEqual([sent.name, sent.shared, sent.allFriends, sent.with, sent.mods.length], ['Cozy Pack', true, false, ['f2'], 2]);
    assert.ok((await toasts(page)).includes('Cozy Pack is saved|Your friends can play it too.'));
    await context.close();
  });
});

// What a point of the window hits, and whether that is inside the element.
const hitsOwnCentre = (page, selector) => page.$eval(selector, (target) => {
  const r = target.getBoundingClientRect();
  const under = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return { hit: target.contains(under), under: under?.className ?? null };
});

test('toasts leave the dialog’s Create button to the player, and a pointer resting there does not keep them', async () => {
  const { page, context } = await open({ pack_save: ({ pack }) => ({ ...pack, id: 'new1' }) }, { curseforge: false });
  await page.fill('[name="name"]', 'Cozy Pack');
  // Long enough to outlast the screenshot: without a GPU, on a busy machine,
  // painting this window under the dialog's blurred scrim takes seconds.
  await page.evaluate(async () => {
    const { toast } = await import('/js/ui.js');
    toast({ title: 'Couldn’t reach Modrinth', body: 'The search will be asked again when you type.', tone: 'error', timeout: 6000 });
    toast({ title: 'A second toast', body: 'So the stack is taller than one.', timeout: 6000 });
  });
  await page.waitForTimeout(600); // the toasts' entrance
  await screenshot(page, 'pack-editor-with-toasts');
  assert.deepEqual(await hitsOwnCentre(page, '[data-save]'), { hit: true, under: (await page.$eval('[data-save] .btn-label', (n) => n.className)) });
  // No room beside a dialog this wide: the toasts stand above its footer.
  const save = await page.locator('[data-save]').boundingBox();
  const stack = await page.locator('.toasts').boundingBox();
  assert.ok(stack.y + stack.height <= save.y, `the toasts (down to ${stack.y + stack.height}) above the button (${save.y})`);
  // The pointer rests where a toast is drawn: it fades and still goes away.
  await page.mouse.move(stack.x + stack.width / 2, stack.y + stack.height - 20);
  await page.waitForTimeout(300);
  assert.ok(await page.$eval('.toasts > .toast:last-child', (n) => Number(getComputedStyle(n).opacity) < 0.5), 'a toast under the pointer fades');
  await waitFor(async () => (await toasts(page)).length === 0, 9000, 'the toasts to go');
  await page.mouse.click(save.x + save.width / 2, save.y + save.height / 2);
  await waitFor(() => page.evaluate(() => window.__saved.length === 1), 3000, 'created by a click where the toasts were');
  await context.close();
});

test('the left column scrolls only up and down, and each share choice keeps to one line', async () => {
  const { page, context } = await open({}, { curseforge: false });
  await page.click('.pack-share .switch');
  await page.click('[data-all="false"]');
  await page.waitForTimeout(400); // the switch's and the list's transitions
  const seen = await page.evaluate(() => {
    const column = document.querySelector('.pack-left');
    const edge = column.getBoundingClientRect();
    const lines = (node) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    return {
      sideways: column.scrollWidth > column.clientWidth,
      tall: column.scrollHeight > column.clientHeight,
      choices: [...column.querySelectorAll('.share-choices .seg-btn')].map((b) => {
        const r = b.getBoundingClientRect();
        return [b.textContent, lines(b), b.scrollWidth <= b.clientWidth && r.right <= edge.right - 20 + 0.5];
      }),
    };
  });
  assert.deepEqual(seen, {
    sideways: false,
    tall: true,
    choices: [['All my friends', 1, true], ['Only the ones I pick', 1, true]],
  });
  await page.locator('.share-friends').scrollIntoViewIfNeeded();
  await screenshot(page, 'pack-editor-sharing');
  await context.close();
});

describe('by keyboard', () => {
  test('Enter in the mod search asks at once and saves nothing; Add leaves the keyboard on the next hit', async () => {
    const { page, context, backend } = await open({
      pack_search: ({ queryText }) => [hit('AANobbMI', 'Sodium'), hit('xtra', 'Sodium Extra'), hit('P7dR8mSH', 'Fabric API')]
        .filter((h) => h.title.toLowerCase().includes(queryText.toLowerCase())),
      pack_mod_versions: ({ project }) => [{ id: `${project}-build`, available: true }],
      pack_add_mod: ({ projectId }) => ({ mods: [{ name: projectId, version: '1', source: 'modrinth', projectId, sha1: projectId.padEnd(40, '0') }] }),
      pack_save: ({ pack }) => pack,
    });
    await page.fill('[name="name"]', 'Keys Only');
    await waitFor(async () => (await hitRows(page)).length === 3, 3000, 'the first hits');
    await page.focus('.find-field input');
    await page.keyboard.type('sod');
    await page.keyboard.press('Enter');
    await waitFor(() => searches(backend).some((s) => s.queryText === 'sod'), 3000, 'the search Enter asked for');
    assert.equal(backend.calls.some((c) => c.cmd === 'pack_save'), false, 'Enter in the search saved the pack');
    assert.equal(await page.locator('.modal-pack').count(), 1, 'the editor stays open');
    await waitFor(async () => (await hitRows(page)).join() === 'Sodium|Add,Sodium Extra|Add', 3000, 'the hits for "sod"');

    // Add turns into "Added": the keyboard goes on to the next hit's Add,
    // with its ring, never to the page's body.
    await page.focus('.hit-row:first-child [data-add]');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await hitRows(page)).join() === 'Sodium|Added,Sodium Extra|Add', 3000, 'added');
    assert.equal(await page.evaluate(() => document.activeElement.closest('.hit-row')?.dataset.key), 'xtra');
    assert.equal((await focusSeen(page)).marked, true);
    // The last Add gone, the keyboard stays in the editor.
    await page.keyboard.press('Enter');
    await waitFor(async () => (await hitRows(page)).join() === 'Sodium|Added,Sodium Extra|Added', 3000, 'both added');
    assert.notEqual((await focusSeen(page)).what, 'nothing');
    assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest('.modal-pack'))), true);

    // Removing a mod by keyboard leaves it on the next mod's button.
    await page.click('[data-tab="mods"]');
    await page.focus('.mod-row:first-child [data-remove-mod]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove xtra');
    await context.close();
  });

  test('a notice already on screen leaves Save and Cancel clear, and is answered by keyboard and by pointer', async () => {
    const backend = fakeBackend(bootHandlers({
      restore_session: () => sessionOf('password', 'Ember_Fox'),
      get_catalog: () => catalog(false),
      textures_mine: () => ({ skin: null, cape: null }),
      update_status: () => ({ state: 'off' }),
      packs_list: () => [],
      game_versions: () => VERSIONS,
      loader_versions: ({ loader }) => BUILDS[loader] ?? [],
      pack_search: () => Array.from({ length: 12 }, (_, i) => hit(`m${i}`, `Mod ${i}`)),
    }));
    const { page, context, record } = await openPages(rig, { backend });
    await waitFor(() => record.logs.some((l) => l.startsWith('[ui:info] ready')), 15000, 'boot');
    await page.evaluate(async () => {
      const { notice } = await import('/js/ui.js');
      window.__answers = [];
      const invite = (name) => notice({
        title: `${name} invited you to their world`, body: 'Skyblock Isles', ic: 'users',
        actions: [{ label: 'Join', primary: true, run: () => window.__answers.push(`join ${name}`) }, { label: 'Not now' }],
      });
      window.__invite = invite;
      invite('Lumen');
      const { openPackEditor } = await import('/js/views/pack-editor.js');
      openPackEditor(null, () => {});
    });
    await page.waitForSelector('.modal-pack .pack-editor');
    await waitFor(async () => (await hitRows(page)).length === 12, 3000, 'hits');
    await animationsDone(page, '.modal-pack');
    await animationsDone(page, '.toasts');
    const covered = (selector) => page.$eval(selector, (n) => {
      const r = n.getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !(top === n || n.contains(top));
    });
    assert.deepEqual([await covered('[data-save]'), await covered('.pack-foot [data-close]')], [false, false], 'Save and Cancel in sight');

    // Tab reaches the notice's buttons from the dialog, and back round.
    await page.focus('[data-save]');
    await page.keyboard.press('Tab');
    assert.equal((await focusSeen(page)).what, 'Join');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.matches('[data-save]')), true);

    // A control under the notice with the keyboard on it is in sight.
    const under = await page.$$eval('.hit-row [data-add]', (buttons) => {
      const t = document.querySelector('.notice').getBoundingClientRect();
      return buttons.findIndex((b) => {
        const r = b.getBoundingClientRect();
        return r.left < t.right && t.left < r.right && r.top < t.bottom && t.top < r.bottom;
      });
    });
    assert.ok(under >= 0, 'a hit lies under the notice');
    await page.focus(`.hit-row:nth-child(${under + 1}) [data-add]`);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const seen = await focusSeen(page);
    assert.deepEqual([seen.marked, seen.onTop], [true, true], 'the focused Add shows through the notice');

    // An invite that arrives while the editor is open is answered with the pointer.
    await page.evaluate(() => window.__invite('Quartz'));
    await animationsDone(page, '.toasts');
    await page.focus('[name="name"]');
    await page.locator('.notice', { hasText: 'Quartz' }).locator('[data-action="0"]').click();
    assert.deepEqual(await page.evaluate(() => window.__answers), ['join Quartz']);
    assert.equal(await page.locator('.overlay:not(.out) .modal-pack').count(), 1, 'the editor stays open');
    await context.close();
  });
});
