// The Friends drawer and the friends events in the browser: requests and
// groups, joining a friend (asked, answered, cancelled, refused), inviting
// and being invited, removing with its confirmation, adding by name, and the
// drawer of an account without friends.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  animationsDone, bootHandlers, fakeBackend, focusSeen, launchBrowser, openPages, sampleCatalog, screenshot, sessionOf, toasts, waitFor,
} from './rig.mjs';

let rig;
before(async () => { rig = await launchBrowser(); });
after(async () => { await rig?.close(); });

const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const catalog = () => {
  const c = { ...sampleCatalog(), source: 'server', base: 'http://127.0.0.1:9', name: 'Hearthlode' };
  c.profiles = [{ ...c.profiles[0], id: 'skyblock', name: 'Skyblock Isles', hue: 140 }, ...c.profiles.slice(1)];
  return c;
};

// Six friends: one hosting a known pack, one in a world of an unknown pack,
// one on a server, one in the launcher and two offline.
const snapshot = (extra = {}) => ({
  connected: true,
  friends: [
    { uuid: uuid(1), username: 'Lumen', presence: { state: 'hosting', pack: 'skyblock' } },
    { uuid: uuid(2), username: 'Quartz', presence: { state: 'singleplayer', pack: 'secret-pack' } },
    { uuid: uuid(3), username: 'Brickley', presence: { state: 'server', server: 'Ember Arena' } },
    { uuid: uuid(4), username: 'Fennel', presence: { state: 'launcher' } },
    { uuid: uuid(5), username: 'Oakhart', presence: { state: 'offline' } },
    { uuid: uuid(6), username: 'Moss' },
  ],
  incoming: [{ username: 'Pebble' }],
  outgoing: [{ username: 'Cinder' }],
  inWorld: false,
  ...extra,
});

const open = async (overrides = {}, kind = 'password') => {
  const backend = fakeBackend(bootHandlers({
    restore_session: () => sessionOf(kind, 'Ember_Fox'),
    get_catalog: catalog,
    textures_mine: () => ({ skin: null, cape: null }),
    textures_of: () => ({ skin: null, cape: null }),
    friends_state: () => snapshot(),
    update_status: () => ({ state: 'off' }),
    packs_list: () => [],
    ...overrides,
  }));
  const pages = await openPages(rig, { backend });
  await waitFor(() => pages.record.logs.some((l) => l.startsWith('[ui:info] ready')), 15000, 'boot');
  await pages.page.evaluate(async () => {
    const { openFriends } = await import('/js/views/friends.js');
    const { subscribe } = await import('/js/state.js');
    window.__launching = [];
    subscribe('join:launching', (p) => window.__launching.push(p));
    window.__closeFriends = openFriends();
  });
  await pages.page.waitForSelector('.friends-drawer');
  return { ...pages, backend };
};

// Each row of the list as "name|activity|action".
const rows = (page) => page.$$eval('.friends-list > *', (nodes) => nodes.map((n) => {
  if (n.matches('.friends-group')) return `# ${n.textContent.replace(/\s+/g, ' ').trim()}`;
  if (!n.matches('.friend-row')) return n.textContent.replace(/\s+/g, ' ').trim();
  const name = n.querySelector('.friend-text b')?.textContent ?? '';
  const line = n.querySelector('.friend-text small')?.textContent.replace(/\s+/g, ' ').trim() ?? '';
  const acts = [...n.querySelectorAll('[data-act]')].map((b) => b.getAttribute('aria-label') || b.textContent.trim());
  return `${name}|${line}|${acts.join(',')}`;
}));

const row = (page, name) => page.locator('.friend-row', {
  has: page.locator('.friend-text > b', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }),
});

describe('the list', () => {
  test('requests come first, then friends by what they do; only a known pack can be joined', async () => {
    const { page, context } = await open();
    assert.equal(await page.$eval('.friends-summary', (n) => n.textContent), '4 online · 6 total');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Find a friend');
    assert.deepEqual(await rows(page), [
      '# Requests 2',
      'Pebble|Wants to be friends|Accept,Decline',
      'Cinder|Request sent|Cancel request',
      '# Playing 3',
      'Lumen|Skyblock Isles · hosting a world|Join',
      'Quartz|secret-pack · in their world|Remove Quartz',
      'Brickley|on Ember Arena|Remove Brickley',
      '# Online 1',
      'Fennel|In the launcher|Remove Fennel',
      '# Offline 2',
      'Oakhart|Offline|Remove Oakhart',
      'Moss|Offline|Remove Moss',
    ]);
    // The status dot sits on its avatar's lower right corner.
    // Measured once the drawer has slid in: boxes mid-slide are off by a fraction of a pixel.
    await animationsDone(page, '.friends-drawer');
    const corners = await page.$$eval('.friend-avatar', (avatars) => avatars.filter((a) => a.querySelector('.dot')).map((a) => {
      const box = a.getBoundingClientRect();
      const dot = a.querySelector('.dot').getBoundingClientRect();
      return [dot.width, dot.height, Math.round(dot.right - box.right), Math.round(dot.bottom - box.bottom)];
    }));
    assert.ok(corners.length >= 4, `${corners.length} status dots`);
    for (const c of corners) assert.deepEqual(c, [12, 12, 2, 2]);
    await page.waitForTimeout(900);
    await screenshot(page, 'friends-drawer-with-requests');
    // Game names are darker on the light theme's white drawer.
    for (const [theme, lightness] of [['light', 40], ['dark', 60]]) {
      const got = await page.evaluate(async (t) => {
        (await import('/js/ui.js')).applyTheme(t);
        const [r, g, b] = getComputedStyle(document.querySelector('.friend-pack')).color.match(/\d+/g).map(Number);
        return Math.round(((Math.max(r, g, b) + Math.min(r, g, b)) / 2 / 255) * 100);
      }, theme);
      assert.equal(got, lightness, theme);
      if (theme === 'light') {
        await page.waitForTimeout(700); // the colours' transitions
        await screenshot(page, 'friends-drawer-light');
      }
    }
    // Beyond the variables, the themes differ in these two rules only.
    const themed = await page.evaluate(() => [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
      .map((r) => r.selectorText ?? '').filter((t) => /\[data-theme="\w+"\]\s*[^\s,]/.test(t)));
    assert.deepEqual(themed, ['[data-theme="light"] .lib-footer', '[data-theme="light"] .friend-pack']);
    await page.fill('.friends-search input', ' zz ');
    assert.deepEqual(await rows(page), ['No friends match “zz”']);
    await page.fill('.friends-search input', 'LU');
    assert.deepEqual(await rows(page), ['# Playing 1', 'Lumen|Skyblock Isles · hosting a world|Join']);
    await context.close();
  });

  test('while the player’s world is open, everyone not offline is invited instead', async () => {
    let inviteFails = true;
    const { page, context, backend } = await open({
      friends_state: () => snapshot({ inWorld: true }),
      friend_invite: () => {
        if (inviteFails) throw 'Your game isn\'t running with the friend-join mod';
        return null;
      },
    });
    const actions = (await rows(page)).filter((r) => !r.startsWith('#')).map((r) => r.split('|')[2]);
    assert.deepEqual(actions, ['Accept,Decline', 'Cancel request', 'Invite', 'Invite', 'Invite', 'Invite', 'Remove Oakhart', 'Remove Moss']);
    await row(page, 'Quartz').locator('[data-act="invite"]').click();
    await waitFor(async () => (await toasts(page)).includes('Couldn’t invite|Your game isn\'t running with the friend-join mod'), 3000, 'refused');
    assert.equal(await row(page, 'Quartz').locator('[data-act="invite"]').textContent(), 'Invite');
    inviteFails = false;
    await row(page, 'Quartz').locator('[data-act="invite"]').click();
    await waitFor(async () => (await row(page, 'Quartz').locator('[data-act="invite"]').textContent()) === 'Invited', 3000, 'invited');
    assert.equal(await row(page, 'Quartz').locator('[data-act="invite"]').isDisabled(), true);
    assert.deepEqual(backend.calls.filter((c) => c.cmd === 'friend_invite').map((c) => c.args), [{ uuid: uuid(2) }, { uuid: uuid(2) }]);
    await context.close();
  });

  test('removing asks once and lapses after three seconds; requests are answered by name', async () => {
    const { page, context, backend } = await open({
      friend_remove: () => ({ ok: true }),
      friend_add: ({ username }) => ({ result: 'accepted', username }),
    });
    await row(page, 'Fennel').locator('[data-act="ask-remove"]').click();
    assert.equal(await row(page, 'Fennel').locator('[data-act]').textContent(), 'Remove');
    await page.waitForTimeout(3300);
    assert.equal(await row(page, 'Fennel').locator('[data-act]').getAttribute('aria-label'), 'Remove Fennel');
    await row(page, 'Fennel').locator('[data-act="ask-remove"]').click();
    await row(page, 'Fennel').locator('[data-act="remove"]').click();
    await row(page, 'Cinder').locator('[data-act="decline"]').click();
    await row(page, 'Pebble').locator('[data-act="accept"]').click();
    await waitFor(async () => (await toasts(page)).includes('You and Pebble are friends|'), 3000, 'accepted');
    assert.deepEqual(backend.calls.filter((c) => c.cmd === 'friend_remove').map((c) => c.args.username), ['Fennel', 'Cinder']);
    assert.deepEqual(backend.calls.filter((c) => c.cmd === 'friend_add').map((c) => c.args.username), ['Pebble']);
    await context.close();
  });

  test('by keyboard, in the middle of 300 friends: a redraw keeps the keyboard on the friend, a removal moves it to the next', async () => {
    const many = (gone = [], offline = []) => ({
      connected: true,
      friends: Array.from({ length: 300 }, (_, i) => ({
        uuid: uuid(100 + i), username: `Friend${i}`, presence: { state: offline.includes(i) ? 'offline' : 'launcher' },
      })).filter((_, i) => !gone.includes(i)),
      incoming: [],
      outgoing: [],
      inWorld: false,
    });
    const { page, context, backend, fire } = await open({ friends_state: () => many(), friend_remove: () => ({ ok: true }) });
    const at = () => page.evaluate(() => {
      const n = document.activeElement;
      return `${n.closest('.friend-row')?.querySelector('.friend-text b').textContent ?? n.tagName}|${n.dataset.act ?? ''}`;
    });
    await row(page, 'Friend150').locator('[data-act="ask-remove"]').focus();
    await page.keyboard.press('Enter');
    assert.equal(await at(), 'Friend150|remove', 'the keyboard on the row’s Remove');
    assert.equal((await focusSeen(page)).marked, true);
    await page.keyboard.press('Enter');
    await waitFor(() => backend.calls.some((c) => c.cmd === 'friend_remove'), 3000, 'the removal');
    assert.deepEqual(backend.calls.filter((c) => c.cmd === 'friend_remove').map((c) => c.args.username), ['Friend150']);
    await fire('friends:state', many([150]));
    await waitFor(async () => !(await rows(page)).some((r) => r.startsWith('Friend150|')), 3000, 'the friend gone');
    assert.equal(await at(), 'Friend151|ask-remove', 'the next friend takes the keyboard');
    // A presence change draws the list again: the keyboard stays with the friend.
    await fire('friends:state', many([150], [151]));
    await waitFor(async () => (await rows(page)).includes('# Offline 1'), 3000, 'the new presence drawn');
    assert.equal(await at(), 'Friend151|ask-remove');
    assert.equal((await focusSeen(page)).marked, true);

    // What the search finds nothing for is echoed on one line, cut.
    await page.fill('.friends-search input', 'Z'.repeat(321));
    const echo = await page.$eval('.friends-empty b', (n) => [n.querySelector('bdi')?.textContent ?? n.textContent,
      n.offsetHeight / parseFloat(getComputedStyle(n).lineHeight)]);
    assert.equal(echo[0], `${'Z'.repeat(60)}…`);
    // The echo is one line; the quotes around it may wrap beside it.
    assert.ok(echo[1] <= 3.1, `the sentence takes ${echo[1].toFixed(1)} lines`);
    await context.close();
  });

  test('adding by name announces a friend or a request, and says when it failed', async () => {
    const answers = [{ result: 'accepted', username: 'Zed' }, { result: 'pending', username: 'Yarrow' }, 'Unknown player'];
    const { page, context, backend } = await open({
      friend_add: () => {
        const a = answers.shift();
        if (typeof a === 'string') throw a;
        return a;
      },
    });
    const add = async (name) => {
      await page.fill('.friends-add input', name);
      await page.press('.friends-add input', 'Enter');
    };
    await add('   ');
    assert.equal(backend.calls.some((c) => c.cmd === 'friend_add'), false);
    assert.equal(await page.evaluate(() => document.activeElement?.name), 'username');
    await add('zed');
    await waitFor(async () => (await toasts(page)).includes('You and Zed are friends|'), 3000, 'friends');
    assert.equal(await page.inputValue('.friends-add input'), '');
    await add('yarrow');
    await waitFor(async () => (await toasts(page)).includes('Request sent to Yarrow|'), 3000, 'request');
    await add('nobody_here');
    await waitFor(async () => (await toasts(page)).includes('Couldn’t add that friend|Unknown player'), 3000, 'failed');
    assert.equal(await page.inputValue('.friends-add input'), 'nobody_here');
    await context.close();
  });

  test('toasts move clear of the drawer, so a click on the add field types there', async () => {
    const { page, context } = await open();
    await page.evaluate(async () => {
      const { toast } = await import('/js/ui.js');
      for (const title of ['Lumen is playing', 'Quartz started a world', 'Fennel is online']) toast({ title, body: 'Join them from the list.', timeout: 60000 });
    });
    await page.waitForTimeout(700); // the drawer's and the toasts' entrance
    await screenshot(page, 'friends-drawer-with-toasts');
    const [drawer, stack] = await Promise.all(['.drawer', '.toasts'].map((q) => page.locator(q).boundingBox()));
    assert.ok(stack.x + stack.width <= drawer.x, `the toasts (${stack.x}..${stack.x + stack.width}) left of the drawer (${drawer.x})`);
    const field = await page.locator('.friends-add input').boundingBox();
    await page.mouse.click(field.x + field.width / 2, field.y + field.height / 2);
    await page.keyboard.type('Pebble');
    assert.equal(await page.inputValue('.friends-add input'), 'Pebble');
    // Once the drawer closes the toasts go back to their corner.
    await page.keyboard.press('Escape');
    await waitFor(async () => {
      const box = await page.locator('.toasts').boundingBox();
      return Math.round(box.x + box.width) === 1120 - 20;
    }, 3000, 'the toasts in their corner');
    await context.close();
  });

  test('an offline account needs an account and has no add form', async () => {
    const { page, context } = await open({ friends_state: () => ({ connected: false, friends: [], incoming: [], outgoing: [] }) }, 'offline');
    assert.equal(await page.$eval('.friends-summary', (n) => n.textContent), 'Needs an account');
    assert.equal(await page.$('.friends-add'), null);
    assert.deepEqual(await rows(page), ['Friends need an account Sign in with your Hearthlode account (not offline) to add friends and join their worlds.']);
    await context.close();
  });
});

test('notices, game switches and visitors of the player’s world become toasts', async () => {
  const { page, context, fire } = await open();
  const cases = [
    ['friends:notice', { title: 'Lumen is busy', body: 'Try again soon.', ok: false }, 'Lumen is busy|Try again soon.', 'tone-error'],
    ['friends:notice', { title: 'All set', body: 'Welcome in.', ok: true }, 'All set|Welcome in.', 'tone-ok'],
    ['friends:notice', { title: 'Heads up', body: 'Plain.' }, 'Heads up|Plain.', 'tone-info'],
    ['friends:switching', { from: 'Ember Arena', to: 'Skyblock Isles', saved: true }, 'Closing Ember Arena|Then starting Skyblock Isles to join your friend. Your world is saved first.', 'tone-info'],
    ['friends:incoming', { phase: 'joining', name: 'Quartz' }, 'Quartz is joining your world|You invited them, so they come straight in.', 'tone-ok'],
    ['friends:incoming', { phase: 'asked', name: 'Quartz' }, 'Quartz wants to join you|Answer in the game: Y lets them in, N says no.', 'tone-info'],
    ['friends:incoming', { phase: 'missed', name: 'Quartz' }, 'Quartz wanted to join you|Open a world in a modpack with the friend-join mod to let friends in.', 'tone-info'],
    ['friends:incoming', { phase: 'failed', name: 'Quartz', message: 'The relay closed' }, 'Couldn’t let Quartz in|The relay closed', 'tone-error'],
  ];
  for (const [event, payload, want, tone] of cases) {
    await page.$$eval('.toast', (nodes) => nodes.forEach((n) => n.remove()));
    await fire(event, payload);
    await waitFor(async () => (await toasts(page)).includes(want), 3000, want);
    assert.ok(await page.$eval('.toast', (n, t) => n.classList.contains(t), tone), `${want} in ${tone}`);
  }
  await context.close();
});

describe('joining a friend', () => {
  test('asked, answered and started; other requests and a player cancel stay quiet', async () => {
    let n = 0;
    const { page, context, backend, fire } = await open({
      friend_join: () => ({ requestId: `r${++n}`, expiresIn: 30 }),
      friend_join_cancel: () => null,
    });
    const lumen = row(page, 'Lumen');
    await lumen.locator('[data-act="join"]').click();
    await waitFor(async () => (await toasts(page)).includes('Asked Lumen to let you in|They answer in their game.'), 3000, 'asked');
    assert.deepEqual(backend.calls.find((c) => c.cmd === 'friend_join').args, { uuid: uuid(1), profileId: 'skyblock' });
    assert.match(await lumen.locator('[data-countdown]').textContent(), /^Waiting (30|29)s$/);
    await waitFor(async () => /^Waiting (28|27)s$/.test(await lumen.locator('[data-countdown]').textContent()), 4500, 'countdown');
    // A join that can't be removed: no x to remove while the wait runs.
    assert.equal(await lumen.locator('[data-act="ask-remove"]').count(), 0);

    await fire('friends:join', { requestId: 'someone-else', phase: 'accepted' });
    await fire('friends:join', { requestId: 'r1', phase: 'accepted' });
    await waitFor(async () => (await lumen.locator('[data-countdown]').textContent()) === 'Opening…', 3000, 'accepted');
    await fire('friends:join', { requestId: 'r1', phase: 'launching', profileId: 'skyblock' });
    await waitFor(async () => (await toasts(page)).includes('Joining Lumen|Starting the game with their modpack'), 3000, 'launching');
    assert.deepEqual(await page.evaluate(() => window.__launching), [{ profileId: 'skyblock' }]);
    assert.equal(await lumen.locator('[data-act]').textContent(), 'Join');
    assert.ok((await toasts(page)).includes('Lumen said yes|Opening their world…'));
    assert.ok(!(await toasts(page)).some((t) => t.includes('someone')));

    // The player cancels: no toast, even when the cancel comes back as an event.
    await lumen.locator('[data-act="join"]').click();
    await lumen.locator('[data-act="cancel"]').waitFor();
    await lumen.locator('[data-act="cancel"]').click();
    await fire('friends:join', { requestId: 'r2', phase: 'cancelled', reason: 'cancelled' });
    await waitFor(async () => (await lumen.locator('[data-act]').textContent()) === 'Join', 3000, 'cleared');
    assert.ok(backend.calls.some((c) => c.cmd === 'friend_join_cancel'));
    assert.ok(!(await toasts(page)).some((t) => t.startsWith('Couldn’t join')), 'no toast for the player’s own cancel');

    // A request that times out says so.
    await lumen.locator('[data-act="join"]').click();
    await lumen.locator('[data-act="cancel"]').waitFor();
    await fire('friends:join', { requestId: 'r3', phase: 'cancelled', reason: 'timeout' });
    await waitFor(async () => (await toasts(page)).includes('Couldn’t join Lumen|No answer'), 3000, 'timeout');
    await context.close();
  });

  test('a refused request shows the reason and the friend can be asked again', async () => {
    const { page, context } = await open({ friend_join: () => { throw 'You already asked someone. Wait for their answer or cancel it.'; } });
    await row(page, 'Lumen').locator('[data-act="join"]').click();
    await waitFor(async () => (await toasts(page)).includes('Couldn’t join Lumen|You already asked someone. Wait for their answer or cancel it.'), 3000, 'refused');
    assert.equal(await row(page, 'Lumen').locator('[data-act="join"]').isDisabled(), false);
    await context.close();
  });

  test('invites wait for an answer; one for a pack the player lacks can only be declined', async () => {
    const { page, context, backend, fire } = await open({
      invite_accept: () => ({ requestId: 'inv-r' }),
      invite_decline: () => null,
    });
    const notices = () => page.$$eval('.notice', (nodes) => nodes.filter((n) => !n.classList.contains('out')).map((n) => [
      n.querySelector('.toast-title').textContent, n.querySelector('.toast-body')?.textContent ?? '',
      [...n.querySelectorAll('[data-action]')].map((b) => b.textContent.trim()).join(',')].join('|')));
    await fire('friends:invite', { inviteId: 'i1', from: uuid(1), fromName: 'Lumen', pack: 'skyblock', packName: 'Skyblock Isles', known: true, inGame: true });
    await fire('friends:invite', { inviteId: 'i2', from: uuid(2), fromName: 'Quartz', pack: 'secret-pack', packName: 'Secret', known: false });
    await fire('friends:invite', { inviteId: 'i3', from: uuid(3), fromName: 'Brickley', pack: 'skyblock', packName: 'Skyblock Isles', known: true, switchFrom: 'Ember Arena' });
    await waitFor(async () => (await notices()).length === 3, 3000, 'three notices');
    assert.deepEqual(await notices(), [
      'Lumen invited you to their world|Skyblock Isles · you can also answer in the game|Join,Not now',
      'Quartz invited you to their world|You don’t have their modpack on this server|OK',
      'Brickley invited you to their world|Joining closes Ember Arena and starts Skyblock Isles|Join,Not now',
    ]);
    await page.locator('.notice', { hasText: 'Quartz' }).locator('[data-action]').click();
    await page.locator('.notice', { hasText: 'Brickley' }).locator('.toast-x').click();
    await page.locator('.notice', { hasText: 'Lumen' }).locator('[data-action="0"]').click();
    await waitFor(() => backend.calls.filter((c) => c.cmd.startsWith('invite_')).length === 3, 3000, 'answers');
    assert.deepEqual(backend.calls.filter((c) => c.cmd.startsWith('invite_')).map((c) => `${c.cmd} ${c.args.inviteId}`),
      ['invite_decline i2', 'invite_decline i3', 'invite_accept i1']);

    // The accepted invite becomes the join in progress, already let in.
    await fire('friends:join', { requestId: 'inv-r', phase: 'invite_accepted', profileId: 'skyblock', friend: { uuid: uuid(1), username: 'Lumen' } });
    await waitFor(async () => (await row(page, 'Lumen').locator('[data-countdown]').textContent().catch(() => '')) === 'Opening…', 3000, 'invite join');
    await fire('friends:join', { requestId: 'inv-r', phase: 'accepted' });
    assert.ok(!(await toasts(page)).some((t) => t.startsWith('Lumen said yes')));

    // Withdrawn invites close their notice; only a host who left is announced.
    await fire('friends:invite', { inviteId: 'i4', fromName: 'Fennel', pack: 'skyblock', packName: 'Skyblock Isles', known: true });
    await fire('friends:invite', { inviteId: 'i5', fromName: 'Oakhart', pack: 'skyblock', packName: 'Skyblock Isles', known: true });
    await waitFor(async () => (await notices()).length === 2, 3000, 'two more');
    await fire('friends:invite-cancelled', { inviteId: 'i4', reason: 'answered', fromName: 'Fennel' });
    await fire('friends:invite-cancelled', { inviteId: 'i5', reason: 'host_left', fromName: 'Oakhart' });
    await waitFor(async () => (await notices()).length === 0, 3000, 'closed');
    await waitFor(async () => (await toasts(page)).includes('Oakhart’s invite was withdrawn|They left their world'),
      3000, 'the host who left announced');
    const all = await toasts(page);
    assert.ok(!all.some((t) => t.startsWith('Fennel’s invite')));

    // A fifth notice pushes the oldest invite out: it is declined as if closed,
    // and a later withdrawal of it changes nothing.
    await page.$$eval('.toasts > .toast', (nodes) => nodes.forEach((n) => n.remove()));
    backend.calls.length = 0;
    const names = ['Lumen', 'Quartz', 'Brickley', 'Fennel', 'Moss'];
    for (const [i, name] of names.entries()) {
      await fire('friends:invite', { inviteId: `e${i}`, fromName: name, pack: 'skyblock', packName: 'Skyblock Isles', known: true });
    }
    await waitFor(async () => (await notices()).length === 4, 3000, 'four notices');
    assert.deepEqual((await notices()).map((n) => n.split(' ')[0]), names.slice(1));
    await waitFor(() => backend.calls.some((c) => c.cmd === 'invite_decline'), 3000, 'the pushed-out invite declined');
    await fire('friends:invite-cancelled', { inviteId: 'e0', reason: 'offline', fromName: 'Lumen' });
    await page.waitForTimeout(100);
    assert.deepEqual(backend.calls.filter((c) => c.cmd.startsWith('invite_')).map((c) => `${c.cmd} ${c.args.inviteId}`), ['invite_decline e0']);
    assert.equal((await notices()).length, 4, 'the other invites still wait');
    await context.close();
  });
});

describe('names from outside', () => {
  // Where each of the launcher's words under `selector` is drawn: they must
  // read left to right and line by line, whatever the names among them hold.
  const drawnInOrder = (page, selector, words) => page.$eval(selector, (root, list) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const places = [];
    for (let text = walker.nextNode(); text && places.length < list.length; text = walker.nextNode()) {
      for (let from = 0; places.length < list.length;) {
        const at = text.data.indexOf(list[places.length], from);
        if (at < 0) break;
        const range = document.createRange();
        range.setStart(text, at);
        range.setEnd(text, at + list[places.length].length);
        from = at + list[places.length].length;
        const r = range.getBoundingClientRect();
        places.push({ left: Math.round(r.left), top: Math.round(r.top) });
      }
    }
    const after = (b, a) => b.top > a.top + 2 || (Math.abs(b.top - a.top) <= 2 && b.left > a.left);
    return places.length === list.length && places.every((p, i) => i === 0 || after(p, places[i - 1])) ? 'in order'
      : places.map((p) => `${p.left},${p.top}`).join(' ');
  }, words);

  // The direction controls a name holds are left out where it is shown, so
  // it reads in the order it is written and turns nothing around.
  test('a name holding a direction override turns no words around, in the drawer, the notices and the toasts', async () => {
    const RLO = '\u202e';
    const name = `Evil${RLO}Fox`;
    const { page, context, fire } = await open({
      friends_state: () => snapshot({
        friends: [{ uuid: uuid(7), username: name, presence: { state: 'singleplayer', pack: `Odd${RLO}Pack` } }],
        incoming: [], outgoing: [],
      }),
    });
    await fire('friends:invite', { inviteId: 'i1', from: uuid(7), fromName: name, pack: 'skyblock', packName: `Sky${RLO}Isles`, known: true, inGame: true });
    await fire('friends:incoming', { phase: 'asked', name });
    await page.waitForSelector('.notice');
    await waitFor(async () => (await toasts(page)).some((t) => t.includes('wants to join you')), 3000, 'the toast');
    const seen = {
      drawer: await drawnInOrder(page, '.friend-row small', ['in', 'their', 'world']),
      noticeTitle: await drawnInOrder(page, '.notice .toast-title', ['invited', 'you', 'to', 'their', 'world']),
      noticeBody: await drawnInOrder(page, '.notice .toast-body', ['you', 'can', 'also', 'answer', 'game']),
      toast: await drawnInOrder(page, '.toast:not(.notice) .toast-title', ['wants', 'to', 'join', 'you']),
      label: await page.getAttribute('.notice', 'aria-label'),
    };
    assert.deepEqual(seen, {
      drawer: 'in order', noticeTitle: 'in order', noticeBody: 'in order', toast: 'in order', label: 'EvilFox invited you to their world',
    });
    for (const [width, height] of [[1120, 720], [1680, 1080]]) {
      await page.setViewportSize({ width, height });
      await screenshot(page, `friends-names-turned-${width}`);
    }
    await context.close();
  });
});
