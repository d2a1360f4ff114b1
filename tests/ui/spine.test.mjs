// The pages' spine in the browser: markup escaping, the boot through the
// shell's bridge (and through the real core), the boot failure page, the
// catalog and account events, the overlays and the content policy.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  bootHandlers, coreBackend, fakeBackend, launchBrowser, openPages, ORIGIN, sampleCatalog, waitFor,
} from './rig.mjs';

let rig;
before(async () => { rig = await launchBrowser(); });
after(async () => { await rig?.close(); });

const ready = (record, line) => waitFor(() => record.logs.includes(line), 30000, line);

// Counts animation frames from the moment a view joins the app root, and
// notes that count when the page asks for the window to be shown.
const frameWatch = () => {
  window.__frames = 0;
  window.__viewAt = -1;
  const count = () => { window.__frames += 1; requestAnimationFrame(count); };
  requestAnimationFrame(count);
  new MutationObserver(() => {
    if (window.__viewAt < 0 && document.querySelector('#app > .view')) window.__viewAt = window.__frames;
  }).observe(document, { childList: true, subtree: true });
  const port = window.webkit.messageHandlers.hearthlode;
  const post = port.postMessage;
  port.postMessage = (text) => {
    if (text.includes('"op":"show"')) window.__shownAfter = window.__viewAt < 0 ? -1 : window.__frames - window.__viewAt;
    return post(text);
  };
};

describe('markup', () => {
  test('html escapes every value that is not markup, and art keys are coerced', async () => {
    const backend = fakeBackend(bootHandlers());
    const { page, context } = await openPages(rig, { backend });
    const rows = await page.evaluate(async () => {
      const { html, raw, esc, el } = await import('/js/dom.js');
      const cases = [
        ['angle brackets', () => html`<p>${'<b>x</b>'}</p>`, '<p>&lt;b&gt;x&lt;/b&gt;</p>'],
        ['ampersand', () => html`${'Tom & Jerry'}`, 'Tom &amp; Jerry'],
        ['both quotes in an attribute', () => html`<i title="${`"a" 'b'`}"></i>`, '<i title="&quot;a&quot; &#39;b&#39;"></i>'],
        ['already escaped text is escaped again', () => html`${'&amp;'}`, '&amp;amp;'],
        ['raw markup passes', () => html`<p>${raw('<b>x</b>')}</p>`, '<p><b>x</b></p>'],
        ['nested template passes', () => html`<p>${html`<b>${'<'}</b>`}</p>`, '<p><b>&lt;</b></p>'],
        ['arrays are joined, members escaped', () => html`${['<a>', raw('<br>'), 1]}`, '&lt;a&gt;<br>1'],
        ['null, undefined and false are empty', () => html`[${null}${undefined}${false}]`, '[]'],
        ['zero is kept', () => html`${0}`, '0'],
        ['esc', () => esc(`<'&">`), '&lt;&#39;&amp;&quot;&gt;'],
      ];
      const out = cases.map(([name, make, want]) => ({ name, got: String(make()), want }));
      // Through el: the text arrives as text and makes no element of its own.
      const nasty = `"><img src=x onerror=alert(1)><script>bad()</script>&lt;`;
      const node = el(html`<p title="${nasty}">${nasty}</p>`);
      out.push({ name: 'el keeps hostile text as text', got: `${node.children.length}|${node.title === nasty}|${node.textContent === nasty}`, want: '0|true|true' });
      return out;
    });
    for (const { name, got, want } of rows) assert.equal(got, want, name);

    // Artwork keys from the backend are coerced before they reach markup.
    const artRows = await page.evaluate(async () => {
      const { artAttrs } = await import('/js/art.js');
      return [
        [{ art: 'islands', hue: 200 }, 'data-art="islands" data-hue="200"'],
        [{ art: '"><script>x()</script>', hue: 10 }, 'data-art="aurora" data-hue="10"'],
        [{ art: 'constructor', hue: 10 }, 'data-art="aurora" data-hue="10"'],
        [{ art: 'neon', hue: '" onload="x' }, 'data-art="neon" data-hue="0"'],
        [{ art: 'arena', hue: 725 }, 'data-art="arena" data-hue="5"'],
        [{ art: 'arena', hue: -30 }, 'data-art="arena" data-hue="330"'],
        [{ art: 'arena', hue: 12.6 }, 'data-art="arena" data-hue="13"'],
        [{}, 'data-art="aurora" data-hue="0"'],
      ].map(([input, want]) => ({ input: JSON.stringify(input), got: artAttrs(input), want }));
    });
    for (const { input, got, want } of artRows) assert.equal(got, want, input);
    await context.close();
  });
});

describe('boot', () => {
  test('boots through the shell: one show after two frames, then the ready line', async () => {
    const backend = fakeBackend(bootHandlers());
    const { page, context, record } = await openPages(rig, { backend, init: frameWatch });
    await ready(record, '[ui:info] ready: sign-in view');
    assert.deepEqual(record.windowOps, ['preferDark', 'show'], 'the toolkit takes the dark theme before the one show');
    const shownAfter = await page.evaluate(() => window.__shownAfter);
    assert.ok(shownAfter >= 2, `show came ${shownAfter} frames after the view was added`);
    const boot = backend.calls.slice(0, 5).map((c) => c.cmd).sort();
    assert.deepEqual(boot, ['app_version', 'get_catalog', 'get_settings', 'list_installed', 'restore_session']);
    assert.equal(await page.locator('#app > .view').count(), 1);
    assert.ok(await page.locator('.login-view').isVisible());
    assert.deepEqual(record.blocked, [], 'the pages made no request of their own');
    assert.deepEqual(record.errors, []);
    await context.close();
  });

  test('a restored session boots into the main screen in the saved theme', async () => {
    const session = { kind: 'offline', username: 'Alex', uuid: 'u-1', skin: null };
    const backend = fakeBackend(bootHandlers({
      restore_session: () => session,
      get_settings: () => ({ ...bootHandlers().get_settings(), theme: 'light' }),
    }));
    const { page, context, record } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: app view');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.equal(await page.getAttribute('html', 'data-platform'), 'linux');
    assert.ok(await page.locator('.shell-view').isVisible());
    assert.equal(record.windowOps.filter((op) => op === 'show').length, 1);
    // The toolkit's own drawing (a select's list) is light before the window
    // shows, and follows each switch from the account menu.
    assert.deepEqual(record.windowOps.slice(0, record.windowOps.indexOf('show')).filter((op) => op.startsWith('prefer')), ['preferLight']);
    for (const [item, op] of [['Dark theme', 'preferDark'], ['Light theme', 'preferLight']]) {
      await page.click('[data-account]');
      await page.click(`.account-pop [data-item="theme"]:has-text("${item}")`);
      await waitFor(() => record.windowOps.at(-1) === op, 3000, op);
    }
    await context.close();
  });

  test('a failing boot replaces the page with the failure and still shows the window', async () => {
    const backend = fakeBackend(bootHandlers({ get_catalog: () => { throw 'The backend is down'; } }));
    const { page, context, record } = await openPages(rig, { backend });
    await waitFor(() => record.windowOps.includes('show'), 8000, 'show');
    await waitFor(async () => (await page.textContent('body')).includes('failed'), 4000, 'failure text');
    assert.equal((await page.textContent('body')).trim(), 'The launcher failed to start: The backend is down');
    assert.ok(!record.logs.some((l) => l.includes('ready')));
    await context.close();
  });

  test('outside the shell the pages boot against the preview and show does nothing', async () => {
    const { page, context, record } = await openPages(rig, { shell: false });
    await page.waitForSelector('.login-view');
    assert.equal(await page.evaluate(() => typeof window.__launcherMock?.emit), 'function');
    assert.deepEqual(record.windowOps, []);
    assert.deepEqual(record.errors, []);
    await context.close();
  });

  test('boots against the real core through the headless harness', async () => {
    const backend = await coreBackend();
    try {
      const { page, context, record } = await openPages(rig, { backend });
      await ready(record, '[ui:info] ready: sign-in view');
      // With the backend unreachable the core hands over its own catalog.
      assert.match(await page.textContent('.login-brand'), /HEARTHLODE/);
      assert.match(await page.textContent('.version'), /^v\d+\.\d+\.\d+$/);
      assert.match(backend.stderr(), /\[ui:info\] ready: sign-in view/);
      assert.deepEqual(record.blocked, []);
      await context.close();
    } finally {
      await backend.close();
    }
  });
});

describe('events', () => {
  const catalog = () => ({ ...sampleCatalog(), source: 'server', base: 'http://127.0.0.1:9' });

  test('catalog:updated rebuilds the sign-in view only when its signature changes; account:ended while signed out does nothing', async () => {
    const backend = fakeBackend(bootHandlers());
    const { page, context, record, fire } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: sign-in view');
    await page.evaluate(() => { document.querySelector('.login-view').dataset.first = 'yes'; });
    const first = () => page.locator('.login-view[data-first="yes"]:not(.view-leave)').count();

    const newsOnly = catalog();
    newsOnly.news = [...newsOnly.news, { id: 99, tag: 'Update', profile: null, title: 'More news', date: '2024-06-01', body: '' }];
    await fire('catalog:updated', newsOnly);
    await page.waitForTimeout(150);
    assert.equal(await first(), 1, 'a news-only change keeps the view');
    assert.equal(await page.locator('#app > .view').count(), 1);

    const cases = [
      ['name', (c) => { c.name = 'Other'; }, ['.intro', 'Sign in with your Other account.']],
      ['sign-in options', (c) => { c.auth = { ...c.auth, microsoft: true }; }, ['[data-msa]', 'Sign in with Microsoft']],
      ['links', (c) => { c.links = [{ label: 'Site', url: 'https://example.com/', icon: 'website' }]; }, ['.login-foot', 'Site']],
      ['number of profiles', (c) => { c.profiles = c.profiles.slice(1); }, ['.pitch', '3 servers, one account.']],
    ];
    for (const [what, change, [selector, text]] of cases) {
      await page.evaluate(() => { document.querySelector('.login-view:not(.view-leave)').dataset.first = 'yes'; });
      const next = catalog();
      change(next);
      await fire('catalog:updated', next);
      await waitFor(async () => (await first()) === 0, 3000, `a rebuild for a change of ${what}`);
      assert.ok((await page.textContent(`.login-view:not(.view-leave) ${selector}`)).includes(text), what);
    }
    await waitFor(async () => (await page.locator('#app > .view').count()) === 1, 3000, 'the old views to leave');

    // account:ended while signed out does nothing.
    await fire('account:ended', { message: 'Your session ended' });
    await page.waitForTimeout(200);
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal(await page.locator('#app > .view').count(), 1);
    await context.close();
  });

  test('a sign-in view rebuilt for a new catalog keeps the tab, the fields, Remember me and the caret', async () => {
    const live = '.login-view:not(.view-leave)';
    const cases = [
      // [what, tab clicked, keys per field, focus left in (with the caret key), the new catalog's sign-in options,
      //  tab and fields after the rebuild, keys typed then and the field they reach (the
      //  first of the tab when the player's own field is gone)]
      ['password form', 'account', { username: 'Ember_Fox', password: 'hunter2' }, ['password', 'Home'], null,
        ['account', { username: 'Ember_Fox', password: 'hunter2', player: '' }], ['!', 'password', '!hunter2']],
      ['offline name', 'offline', { player: 'Player_On' }, ['player', 'End'], null,
        ['offline', { username: '', password: '', player: 'Player_On' }], ['e', 'player', 'Player_One']],
      ['offline withdrawn', 'offline', { player: 'Pebble' }, ['player', 'End'], { password: true, offline: false },
        ['account', { username: '', password: '' }], ['P', 'username', 'P']],
    ];
    for (const [what, clicked, typed, [focusIn, caret], auth, [tabAfter, valuesAfter], more] of cases) {
      const backend = fakeBackend(bootHandlers());
      const { page, context, record, fire } = await openPages(rig, { backend });
      await ready(record, '[ui:info] ready: sign-in view');
      await page.click(`${live} [data-tab="${clicked}"]`);
      for (const [name, keys] of Object.entries(typed)) await page.locator(`${live} [name="${name}"]`).pressSequentially(keys);
      await page.click(`${live} .remember`);
      await page.focus(`${live} [name="${focusIn}"]`);
      await page.keyboard.press(caret);

      const next = catalog();
      next.name = 'Other';
      if (auth) next.auth = { ...next.auth, ...auth };
      await page.evaluate(() => { document.querySelector('.login-view').dataset.first = 'yes'; });
      await fire('catalog:updated', next);
      await waitFor(async () => (await page.locator(`${live}:not([data-first])`).count()) === 1, 3000, `${what}: the rebuild`);
      const seen = await page.evaluate((q) => {
        const v = document.querySelector(q);
        return {
          tab: v.querySelector('.pane:not(.is-off)')?.dataset.pane,
          values: Object.fromEntries([...v.querySelectorAll('.pane input[name]')].map((f) => [f.name, f.value])),
          remember: v.querySelector('[name=remember]').checked,
          focused: v.contains(document.activeElement) ? document.activeElement.name : null,
        };
      }, live);
      const [keys, field, value] = more;
      assert.deepEqual(seen, { tab: tabAfter, values: valuesAfter, remember: false, focused: field }, what);
      await page.keyboard.type(keys);
      assert.equal(await page.inputValue(`${live} [name="${field}"]`), value, `${what}: typing goes on`);
      await context.close();
    }
  });

  test('account:ended signs a signed-in player out with a warning', async () => {
    const signedIn = fakeBackend(bootHandlers({ restore_session: () => ({ kind: 'password', username: 'Alex', uuid: 'u', skin: null }), textures_mine: () => null }));
    const second = await openPages(rig, { backend: signedIn });
    await ready(second.record, '[ui:info] ready: app view');
    await second.fire('account:ended', { message: '' });
    // The toast goes up before the sign-in view is built, and stays 8 s.
    const toast = await second.page.evaluate(() => {
      const node = document.querySelector('.toast.tone-warn');
      return node && [node.querySelector('.toast-title').textContent, node.querySelector('.toast-body').textContent];
    });
    assert.deepEqual(toast, ['You were signed out', 'Sign in again to keep playing.']);
    await second.page.waitForSelector('.login-view');
    await second.context.close();
  });

  // The native side has signed out whatever logout answers; a failure only
  // says the sign-in is still on disk, and the player must read it.
  test('sign out reaches the sign-in view, with a warning when the sign-in stays on disk', async () => {
    const remembered = 'You’re signed out, but this computer still remembers the sign-in: Couldn’t remove account.json';
    const cases = [
      ['the files went', () => null, null],
      ['the files stayed', () => { throw remembered; }, ['Signed out', remembered]],
    ];
    for (const [what, logout, expected] of cases) {
      const backend = fakeBackend(bootHandlers({ restore_session: () => ({ kind: 'offline', username: 'Alex', uuid: 'u', skin: null }), logout }));
      const { page, context, record } = await openPages(rig, { backend });
      await ready(record, '[ui:info] ready: app view');
      await page.click('[data-account]');
      await page.click('.account-pop [data-item="signout"]');
      await page.waitForSelector('.login-view');
      const toast = await page.evaluate(() => {
        const node = document.querySelector('.toast.tone-warn');
        return node && [node.querySelector('.toast-title').textContent, node.querySelector('.toast-body').textContent];
      });
      assert.deepEqual(toast, expected, what);
      assert.equal(backend.calls.filter((c) => c.cmd === 'logout').length, 1, what);
      assert.deepEqual(record.errors, [], what);
      await context.close();
    }
  });

  // The native side signs in without Remember me even when an earlier
  // remembered sign-in cannot be removed, and says so in a failure: the
  // player reaches the app view and reads it; a plain refusal stays one.
  test('a sign-in that went ahead while an earlier one stays on disk reaches the app view with a warning', async () => {
    const stays = 'You’re signed in, but this computer still remembers the earlier sign-in, which comes back at the next start: Couldn’t remove account.json';
    const cases = [
      ['the earlier sign-in stays on disk', true, ['Signed in', stays], '.shell-view'],
      ['a refusal', false, null, '.toast.tone-error'],
    ];
    for (const [what, goesAhead, expected, then] of cases) {
      let signedIn = null;
      const backend = fakeBackend(bootHandlers({
        restore_session: () => signedIn,
        login_offline: ({ username }) => {
          if (!goesAhead) throw 'Use 3–16 letters, numbers or underscores';
          signedIn = { kind: 'offline', username, uuid: 'u-5', skin: null };
          throw stays;
        },
      }));
      const { page, context, record } = await openPages(rig, { backend });
      await ready(record, '[ui:info] ready: sign-in view');
      await page.click('[data-tab=offline]');
      await page.fill('[name=player]', 'Steve_2');
      await page.click('[data-offline]');
      await page.waitForSelector(then);
      const toast = await page.evaluate(() => {
        const node = document.querySelector('.toast.tone-warn');
        return node && [node.querySelector('.toast-title').textContent, node.querySelector('.toast-body').textContent];
      });
      assert.deepEqual(toast, expected, what);
      if (goesAhead) assert.equal(await page.textContent('.account-text b'), 'Steve_2', what);
      assert.deepEqual(record.errors, [], what);
      await context.close();
    }
  });
});

describe('overlays', () => {
  test('Escape closes only the top layer, popovers toggle, toasts and notices make room', async () => {
    const backend = fakeBackend(bootHandlers());
    const { page, context, record } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: sign-in view');
    await page.evaluate(async () => {
      const { modal, popover } = await import('/js/ui.js');
      const { el } = await import('/js/dom.js');
      const content = el('<div class="dialog"><button id="a1" autofocus>one</button><button id="a2">two</button></div>');
      window.__closed = [];
      modal(content, { label: 'Test', onClose: () => window.__closed.push('modal') });
      const panel = () => el('<div class="pop-panel">menu</div>');
      window.__pop = (id) => popover(document.getElementById(id), panel);
    });
    await page.evaluate(() => window.__pop('a1'));
    assert.equal(await page.locator('.popover:not(.out)').count(), 1);
    assert.equal(await page.getAttribute('#a1', 'aria-expanded'), 'true');

    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.popover:not(.out)').count(), 0, 'the popover closed');
    assert.equal(await page.locator('.overlay:not(.out)').count(), 1, 'the modal stayed');

    await page.evaluate(() => window.__pop('a1'));
    await page.evaluate(() => window.__pop('a1'));
    assert.equal(await page.locator('.popover:not(.out)').count(), 0, 'the same anchor closes it again');
    await page.evaluate(() => window.__pop('a1'));
    await page.evaluate(() => window.__pop('a2'));
    assert.equal(await page.locator('.popover:not(.out)').count(), 1, 'another anchor switches');
    assert.equal(await page.getAttribute('#a1', 'aria-expanded'), 'false');

    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.overlay:not(.out)').count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__closed), ['modal']);
    await waitFor(async () => (await page.locator('.overlay, .popover').count()) === 0, 2000, 'removal');

    // Toasts make room: plain toasts go first, notices only among themselves.
    const titles = () => page.$$eval('.toasts > .toast', (nodes) => nodes.map((n) => n.querySelector('.toast-title').textContent));
    await page.evaluate(async () => {
      const { toast, notice } = await import('/js/ui.js');
      toast({ title: 't1', timeout: 60000 });
      notice({ title: 'n1' });
      toast({ title: 't2', timeout: 60000 });
      toast({ title: 't3', timeout: 60000 });
      toast({ title: 't4', timeout: 60000 });
    });
    assert.deepEqual(await titles(), ['n1', 't2', 't3', 't4'], 'the fifth pushed out the oldest plain toast');
    await page.evaluate(async () => {
      const { notice } = await import('/js/ui.js');
      for (const t of ['n2', 'n3', 'n4']) notice({ title: t });
    });
    assert.deepEqual(await titles(), ['n1', 'n2', 'n3', 'n4'], 'notices outlive plain toasts');
    await page.evaluate(async () => (await import('/js/ui.js')).notice({ title: 'n5' }));
    assert.deepEqual(await titles(), ['n2', 'n3', 'n4', 'n5'], 'with only notices left the oldest goes');
    assert.equal(await page.getAttribute('.notice >> nth=0', 'role'), 'alertdialog');
    await page.$$eval('.toasts > .toast', (nodes) => nodes.forEach((n) => n.remove()));

    // A toast closes after its timeout; a notice runs its action once.
    await page.evaluate(async () => {
      const { toast, notice } = await import('/js/ui.js');
      window.__ran = 0;
      toast({ title: 'brief', timeout: 100 });
      notice({ title: 'ask', actions: [{ label: 'Do it', primary: true, run: () => { window.__ran += 1; } }] });
    });
    await waitFor(async () => (await page.locator('.toast:not(.notice)').count()) === 0, 2000, 'the toast to time out');
    await page.click('.notice .btn-primary');
    await waitFor(async () => (await page.locator('.notice').count()) === 0, 2000, 'the notice to close');
    assert.equal(await page.evaluate(() => window.__ran), 1);

    // Long sentences: each toast stays a few lines high inside the window,
    // clear of the sign-in card it answers, and stays long enough to read.
    await page.evaluate(async () => {
      const { toast } = await import('/js/ui.js');
      for (let i = 0; i < 3; i++) toast({ title: 'Couldn’t add that friend', body: 'The server turned it down. '.repeat(34), tone: 'error', timeout: 100 });
    });
    await page.waitForTimeout(1000);
    const seen = await page.evaluate(() => {
      const card = document.querySelector('.login-card').getBoundingClientRect();
      return [...document.querySelectorAll('.toasts > .toast:not(.out)')].map((n) => {
        const r = n.getBoundingClientRect();
        return {
          inside: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
          short: r.height <= innerHeight * 0.4,
          clearOfCard: r.right <= card.left || r.left >= card.right,
        };
      });
    });
    assert.deepEqual(seen, Array(3).fill({ inside: true, short: true, clearOfCard: true }));
    await context.close();
  });
});

describe('content policy', () => {
  test('blocks fetch, inline script and foreign images, and reports each', async () => {
    const backend = fakeBackend(bootHandlers());
    const { page, context, record } = await openPages(rig, { backend });
    await ready(record, '[ui:info] ready: sign-in view');
    const outcome = await page.evaluate(async (origin) => {
      const result = {};
      try {
        await fetch(`${origin}/index.html`);
        result.fetch = 'went through';
      } catch {
        result.fetch = 'blocked';
      }
      window.__inline = 'no';
      const s = document.createElement('script');
      s.textContent = 'window.__inline = "ran"';
      document.body.append(s);
      const load = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve('loaded');
        img.onerror = () => resolve('blocked');
        img.src = src;
      });
      result.foreign = await load('https://images.example.org/a.png');
      result.dataImage = await load((() => { const c = document.createElement('canvas'); c.width = 2; c.height = 2; return c.toDataURL(); })());
      result.inline = window.__inline;
      return result;
    }, ORIGIN);
    assert.equal(outcome.fetch, 'blocked');
    assert.equal(outcome.inline, 'no');
    assert.equal(outcome.foreign, 'blocked');
    assert.notEqual(outcome.dataImage, 'blocked', 'data: images are allowed');
    await waitFor(() => record.logs.filter((l) => l.startsWith('[ui:warn] CSP blocked')).length >= 3, 3000, 'three reports');
    const reports = record.logs.filter((l) => l.startsWith('[ui:warn] CSP blocked'));
    assert.ok(reports.some((l) => /connect-src/.test(l)), reports.join('\n'));
    assert.ok(reports.some((l) => /inline content \(script-src/.test(l)), reports.join('\n'));
    assert.ok(reports.some((l) => /images\.example\.org.*img-src/.test(l)), reports.join('\n'));
    assert.deepEqual(record.blocked, [], 'nothing reached the network layer');
    await context.close();
  });
});
