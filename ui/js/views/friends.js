// The Friends drawer: friend requests, friends grouped by what they are
// doing, a search, adding friends by name, and per friend one action (join,
// invite, cancel the wait, or remove).
import { invoke } from '../api.js';
import { $, $$, echoed, el, html, isolate } from '../dom.js';
import { keepFocus } from '../focus.js';
import { activityOf, canJoin, cancelJoin, joinFriend, joining, statusOf } from '../friends.js';
import { icon } from '../icons.js';
import { headURL } from '../pixel.js';
import { faceOf } from '../skins.js';
import { state, subscribe } from '../state.js';
import { drawer, toast } from '../ui.js';

const REMOVE_CONFIRM_MS = 3000;
const GROUPS = [['playing', 'Playing'], ['online', 'Online'], ['offline', 'Offline']];

const secondsLeft = (join) => Math.max(0, Math.ceil((join.expires - Date.now()) / 1000));

export const openFriends = () => {
  const server = state.session?.kind === 'password';
  const catalogName = state.catalog?.name || 'server';
  const root = el(html`
    <div class="friends-drawer">
      <header class="friends-head">
        <div><h2>Friends</h2><small class="friends-summary"></small></div>
        <button type="button" class="input-btn" data-close aria-label="Close">${icon('x', 18)}</button>
      </header>
      <label class="input friends-search">${icon('search', 18)}<input type="search" placeholder="Find a friend" aria-label="Find a friend" autofocus></label>
      <div class="friends-list" role="list"></div>
      ${server ? html`
        <form class="friends-add">
          <span class="input"><input type="text" name="username" maxlength="16" placeholder="Add a friend by name" aria-label="Add a friend by name" spellcheck="false"></span>
          <button type="submit" class="btn btn-primary sm"><span class="btn-label">Add</span><span class="spinner"></span></button>
        </form>` : ''}
    </div>`);
  const list = $('.friends-list', root);
  const search = $('.friends-search input', root);
  let firstDraw = true;
  let confirmRemove = null; // username
  let confirmTimer = 0;
  let invited = new Set(); // uuids invited since the last drawing
  const rows = new Map(); // row index -> friend or request

  const summary = () => {
    const s = state.social;
    const text = !server ? 'Needs an account'
      : s.connected ? `${s.friends.filter((f) => statusOf(f) !== 'offline').length} online · ${s.friends.length} total`
        : 'Connecting…';
    $('.friends-summary', root).textContent = text;
  };

  const avatar = (name, uuid, dot) => html`
    <span class="friend-avatar">
      <img class="face-img" alt="" src="${headURL(name)}" data-face="${uuid ?? ''}">
      ${dot ? html`<i class="dot dot-${dot}"></i>` : ''}
    </span>`;

  const action = (friend, i) => {
    const join = joining.current;
    if (join && join.friend?.uuid === friend.uuid) {
      const label = join.phase === 'accepted' ? 'Opening…' : `Waiting ${secondsLeft(join)}s`;
      return html`<button type="button" class="btn btn-soft sm join-wait" data-act="cancel" data-i="${i}"><span class="btn-label"><span data-countdown>${label}</span>${icon('x', 14)}</span></button>`;
    }
    if (state.social.inWorld && statusOf(friend) !== 'offline') {
      const done = invited.has(friend.uuid);
      return html`<button type="button" class="btn btn-soft sm" data-act="invite" data-i="${i}" ${done ? 'disabled' : ''}>${done ? 'Invited' : 'Invite'}</button>`;
    }
    if (canJoin(friend)) return html`<button type="button" class="btn btn-primary sm" data-act="join" data-i="${i}"><span class="btn-label">Join</span><span class="spinner"></span></button>`;
    if (confirmRemove === friend.username) return html`<button type="button" class="btn btn-danger sm" data-act="remove" data-i="${i}">Remove</button>`;
    return html`<button type="button" class="input-btn" data-act="ask-remove" data-i="${i}" aria-label="Remove ${friend.username}" title="Remove friend">${icon('x', 16)}</button>`;
  };

  const friendRow = (friend, i, n) => {
    const { pack, text } = activityOf(friend);
    return html`
      <div class="friend-row${firstDraw ? ' reveal-x' : ''}" role="listitem" style="--i:${n}" data-key="f:${friend.uuid}">
        ${avatar(friend.username, friend.uuid, statusOf(friend))}
        <span class="friend-text"><b>${isolate(friend.username)}</b>
          <small>${pack ? html`<span class="friend-pack" style="--h:${Number(pack.hue) || 0}">${isolate(pack.name)}</span> · ` : ''}${text}</small></span>
        ${action(friend, i)}
      </div>`;
  };

  const requestRow = (request, incoming, i, n) => html`
    <div class="friend-row${firstDraw ? ' reveal-x' : ''}" role="listitem" style="--i:${n}" data-key="${incoming ? 'in' : 'out'}:${request.uuid}">
      ${avatar(request.username, request.uuid, null)}
      <span class="friend-text"><b>${isolate(request.username)}</b><small>${incoming ? 'Wants to be friends' : 'Request sent'}</small></span>
      ${incoming ? html`<button type="button" class="btn btn-primary sm" data-act="accept" data-i="${i}">Accept</button>
        <button type="button" class="input-btn" data-act="decline" data-i="${i}" aria-label="Decline">${icon('x', 16)}</button>`
        : html`<button type="button" class="input-btn" data-act="decline" data-i="${i}" aria-label="Cancel request">${icon('x', 16)}</button>`}
    </div>`;

  const loadFaces = (uuid) => {
    for (const img of $$('img[data-face]', list)) {
      const id = img.dataset.face;
      if (!id || (uuid && id !== uuid)) continue;
      faceOf(id).then((face) => { if (face && img.isConnected) img.src = face; });
    }
  };

  // A redraw (a friend's presence, a request answered) keeps the keyboard
  // on the friend the player was at.
  const draw = () => keepFocus(list, drawList);
  const drawList = () => {
    summary();
    rows.clear();
    if (!server) {
      list.innerHTML = String(html`<div class="friends-empty">${icon('users', 28)}<b>Friends need an account</b>
        <p>Sign in with your ${isolate(catalogName)} account (not offline) to add friends and join their worlds.</p></div>`);
      return;
    }
    const query = search.value.trim().toLowerCase();
    const match = (name) => String(name ?? '').toLowerCase().includes(query);
    const s = state.social;
    const incoming = s.incoming.filter((r) => match(r.username));
    const outgoing = s.outgoing.filter((r) => match(r.username));
    const friends = s.friends.filter((f) => match(f.username));
    const parts = [];
    let i = 0;
    let n = 0;
    if (incoming.length + outgoing.length) {
      parts.push(html`<h3 class="friends-group">Requests <span>${incoming.length + outgoing.length}</span></h3>`);
      for (const r of incoming) { rows.set(i, r); parts.push(requestRow(r, true, i++, n++)); }
      for (const r of outgoing) { rows.set(i, r); parts.push(requestRow(r, false, i++, n++)); }
    }
    for (const [status, label] of GROUPS) {
      const group = friends.filter((f) => statusOf(f) === status);
      if (!group.length) continue;
      parts.push(html`<h3 class="friends-group">${label} <span>${group.length}</span></h3>`);
      for (const f of group) { rows.set(i, f); parts.push(friendRow(f, i++, n++)); }
    }
    if (!parts.length) {
      parts.push(query
        ? html`<div class="friends-empty"><b>No friends match “${echoed(search.value.trim())}”</b></div>`
        : html`<div class="friends-empty">${icon('users', 28)}<b>No friends yet</b><p>Add someone by their player name below.</p></div>`);
    }
    list.innerHTML = String(html`${parts}`);
    firstDraw = false;
    loadFaces();
  };

  const failed = (err) => toast({ title: 'That didn’t work', body: String(err), tone: 'error' });

  const act = async (button) => {
    const who = rows.get(Number(button.dataset.i));
    if (!who) return;
    switch (button.dataset.act) {
      case 'cancel':
        cancelJoin();
        break;
      case 'invite':
        button.disabled = true;
        button.textContent = 'Invited';
        invited.add(who.uuid);
        try {
          await invoke('friend_invite', { uuid: who.uuid });
        } catch (err) {
          invited.delete(who.uuid);
          toast({ title: 'Couldn’t invite', body: String(err), tone: 'error' });
          draw();
        }
        break;
      case 'join':
        button.disabled = true;
        try {
          await joinFriend(who);
          toast({ title: html`Asked ${isolate(who.username)} to let you in`, body: 'They answer in their game.' });
        } catch (err) {
          toast({ title: html`Couldn’t join ${isolate(who.username)}`, body: String(err), tone: 'error' });
          draw();
        }
        break;
      case 'ask-remove':
        confirmRemove = who.username;
        clearTimeout(confirmTimer);
        confirmTimer = setTimeout(() => { confirmRemove = null; draw(); }, REMOVE_CONFIRM_MS);
        draw();
        break;
      case 'remove':
      case 'decline':
        confirmRemove = null;
        clearTimeout(confirmTimer);
        button.disabled = true;
        invoke('friend_remove', { username: who.username }).catch(failed);
        break;
      case 'accept':
        button.disabled = true;
        try {
          await invoke('friend_add', { username: who.username });
          toast({ title: html`You and ${isolate(who.username)} are friends`, tone: 'ok' });
        } catch (err) {
          button.disabled = false;
          failed(err);
        }
        break;
      default:
        break;
    }
  };

  list.addEventListener('click', (e) => {
    const button = e.target instanceof Element ? e.target.closest('[data-act]') : null;
    if (button && !button.disabled) act(button);
  });
  search.addEventListener('input', draw);

  const form = $('.friends-add', root);
  form?.addEventListener('submit', async (e) => {
    e.preventDefault();
    const field = form.elements.username;
    const name = field.value.trim();
    if (!name) {
      field.focus();
      return;
    }
    const button = $('button', form);
    button.classList.add('is-loading');
    button.disabled = true;
    try {
      const answer = await invoke('friend_add', { username: name });
      const who = answer?.username ?? name;
      toast({ title: answer?.result === 'accepted' ? html`You and ${isolate(who)} are friends` : html`Request sent to ${isolate(who)}`, tone: 'ok' });
      field.value = '';
    } catch (err) {
      toast({ title: 'Couldn’t add that friend', body: String(err), tone: 'error' });
    }
    button.classList.remove('is-loading');
    button.disabled = false;
  });

  // The countdown reads the clock each second, so a late timer shows the right time.
  const ticker = setInterval(() => {
    const join = joining.current;
    const label = $('[data-countdown]', list);
    if (join && label && join.phase === 'waiting') label.textContent = `Waiting ${secondsLeft(join)}s`;
  }, 1000);

  const undo = [
    subscribe('friends', () => { invited = new Set(); draw(); }),
    subscribe('join', draw),
    subscribe('faces', (uuid) => loadFaces(uuid)),
  ];

  draw();
  return drawer(root, {
    label: 'Friends',
    onClose: () => {
      clearInterval(ticker);
      clearTimeout(confirmTimer);
      for (const u of undo) u();
    },
  });
};
