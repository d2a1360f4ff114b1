// The friends side of the pages: the snapshot of the friends state, the join
// in progress, and every friends event turned into page state, a toast or a
// notice. It starts at boot and runs for the life of the pages.
import { invoke, listen } from './api.js';
import { html, isolate } from './dom.js';
import { emit, profileById, state } from './state.js';
import { notice, toast } from './ui.js';

export const joining = { current: null };

// inviteId -> close function of its notice
const invites = new Map();

const IN_GAME = new Set(['menus', 'singleplayer', 'hosting', 'server', 'ingame']);

export const presenceState = (friend) => friend?.presence?.state || 'offline';

export const statusOf = (friend) => {
  const s = presenceState(friend);
  if (s === 'offline') return 'offline';
  return IN_GAME.has(s) ? 'playing' : 'online';
};

// The known profile of a friend's pack, when the pages have it.
export const friendProfile = (friend) => {
  const id = friend?.presence?.pack;
  return id ? profileById(id) : undefined;
};

export const canJoin = (friend) => ['singleplayer', 'hosting'].includes(presenceState(friend)) && Boolean(friendProfile(friend));

const ACTIVITY = {
  offline: () => 'Offline',
  launcher: () => 'In the launcher',
  menus: () => 'in the menus',
  singleplayer: () => 'in their world',
  hosting: () => 'hosting a world',
  server: (p) => (p?.server ? html`on ${isolate(p.server)}` : 'on a server'),
  ingame: () => 'playing',
};

// { pack: {name, hue} or null, text }
export const activityOf = (friend) => {
  const s = presenceState(friend);
  const text = (ACTIVITY[s] ?? (() => 'Online'))(friend?.presence);
  let pack = null;
  if (IN_GAME.has(s) && friend?.presence?.pack) {
    const known = friendProfile(friend);
    pack = known ? { name: known.name, hue: known.hue } : { name: friend.presence.pack, hue: 210 };
  }
  return { pack, text };
};

const REASONS = {
  timeout: 'No answer',
  host_left: 'They left their world',
  offline: 'They went offline',
  unavailable: 'Their game can’t take visitors right now',
  tunnel_failed: 'Couldn’t open their world to you',
  cancelled: 'Cancelled',
};
export const reasonText = (reason) => REASONS[reason] ?? 'The request ended';

export const takeSnapshot = (snapshot) => {
  const s = snapshot ?? {};
  state.social = {
    ...s,
    connected: Boolean(s.connected),
    friends: Array.isArray(s.friends) ? s.friends : [],
    incoming: Array.isArray(s.incoming) ? s.incoming : [],
    outgoing: Array.isArray(s.outgoing) ? s.outgoing : [],
    inWorld: Boolean(s.inWorld),
  };
  state.friends = state.social.friends;
  emit('friends', state.social);
};

const setJoin = (join) => {
  joining.current = join;
  emit('join', join);
};

export const joinFriend = async (friend) => {
  const profile = friendProfile(friend);
  const answer = await invoke('friend_join', { uuid: friend.uuid, profileId: profile?.id ?? '' });
  setJoin({
    requestId: answer?.requestId,
    friend,
    profileId: profile?.id,
    phase: 'waiting',
    expires: Date.now() + (Number(answer?.expiresIn) || 0) * 1000,
    invite: false,
  });
  return answer;
};

export const cancelJoin = () => {
  invoke('friend_join_cancel').catch(() => {});
  setJoin(null);
};

const onJoin = (p) => {
  if (!p) return;
  if (p.phase === 'invite_accepted') {
    setJoin({
      requestId: p.requestId,
      friend: p.friend,
      profileId: p.profileId,
      phase: 'accepted',
      invite: true,
      expires: Date.now() + (Number(p.expiresIn) || 60) * 1000,
    });
    return;
  }
  const join = joining.current;
  if (!join || join.requestId !== p.requestId) return;
  const name = isolate(join.friend?.username ?? '');
  switch (p.phase) {
    case 'accepted':
      if (!join.invite) toast({ title: html`${name} said yes`, body: 'Opening their world…', tone: 'ok' });
      setJoin({ ...join, phase: 'accepted' });
      break;
    case 'launching':
    case 'connecting':
      toast({
        title: html`Joining ${name}`,
        body: p.phase === 'launching' ? 'Starting the game with their modpack' : 'Connecting your game to their world',
        tone: 'ok',
      });
      setJoin(null);
      emit('join:launching', { profileId: p.profileId ?? join.profileId });
      break;
    case 'declined':
      toast({ title: html`${name} said no`, body: 'You can ask again in a couple of minutes.' });
      setJoin(null);
      break;
    case 'cancelled':
      if (p.reason !== 'cancelled') toast({ title: html`Couldn’t join ${name}`, body: reasonText(p.reason) });
      setJoin(null);
      break;
    case 'failed':
      toast({ title: html`Couldn’t join ${name}`, body: p.message ?? '', tone: 'error', timeout: 7000 });
      setJoin(null);
      break;
    default:
      break;
  }
};

const onInvite = (p) => {
  if (!p?.inviteId) return;
  const id = p.inviteId;
  const decline = () => {
    invites.delete(id);
    invoke('invite_decline', { inviteId: id }).catch(() => {});
  };
  let body;
  let actions;
  if (!p.known) {
    body = 'You don’t have their modpack on this server';
    actions = [{ label: 'OK', primary: true, run: decline }];
  } else {
    body = p.switchFrom ? html`Joining closes ${isolate(p.switchFrom)} and starts ${isolate(p.packName)}`
      : html`${isolate(p.packName ?? '')}${p.inGame ? ' · you can also answer in the game' : ''}`;
    actions = [
      { label: 'Join', primary: true, run: () => { invites.delete(id); invoke('invite_accept', { inviteId: id }).catch(() => {}); } },
      { label: 'Not now', run: decline },
    ];
  }
  invites.get(id)?.();
  invites.set(id, notice({ title: html`${isolate(p.fromName)} invited you to their world`, body, ic: 'users', actions, onDismiss: decline }));
};

const onInviteCancelled = (p) => {
  const close = invites.get(p?.inviteId);
  if (close) {
    invites.delete(p.inviteId);
    close();
  }
  if (p?.reason === 'host_left' || p?.reason === 'offline') {
    toast({ title: html`${isolate(p.fromName)}’s invite was withdrawn`, body: 'They left their world' });
  }
};

const INCOMING = {
  joining: (name) => ({ title: html`${isolate(name)} is joining your world`, body: 'You invited them, so they come straight in.', tone: 'ok' }),
  asked: (name) => ({ title: html`${isolate(name)} wants to join you`, body: 'Answer in the game: Y lets them in, N says no.', timeout: 9000 }),
  missed: (name) => ({ title: html`${isolate(name)} wanted to join you`, body: 'Open a world in a modpack with the friend-join mod to let friends in.', timeout: 7000 }),
  failed: (name, message) => ({ title: html`Couldn’t let ${isolate(name)} in`, body: message ?? '', tone: 'error', timeout: 7000 }),
};

export const initFriends = async () => {
  takeSnapshot(await invoke('friends_state').catch(() => null));
  await Promise.all([
    listen('friends:state', ({ payload }) => takeSnapshot(payload)),
    listen('friends:join', ({ payload }) => onJoin(payload)),
    listen('friends:invite', ({ payload }) => onInvite(payload)),
    listen('friends:invite-cancelled', ({ payload }) => onInviteCancelled(payload)),
    listen('friends:notice', ({ payload }) => {
      const tone = payload?.ok === true ? 'ok' : payload?.ok === false ? 'error' : 'info';
      toast({ title: payload?.title ?? '', body: payload?.body ?? '', tone });
    }),
    listen('friends:switching', ({ payload }) => {
      toast({
        title: html`Closing ${isolate(payload?.from ?? '')}`,
        body: html`Then starting ${isolate(payload?.to ?? '')} to join your friend.${payload?.saved ? ' Your world is saved first.' : ''}`,
        timeout: 6000,
      });
    }),
    listen('friends:incoming', ({ payload }) => {
      const make = INCOMING[payload?.phase];
      if (make) toast(make(payload.name ?? '', payload.message));
    }),
  ]);
};
