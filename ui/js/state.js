// The pages' one shared record and its small publish/subscribe bus.
import { html, isolate } from './dom.js';

const platformOf = (agent) => (agent.includes('Mac') ? 'mac' : agent.includes('Win') ? 'windows' : 'linux');

export const state = {
  platform: platformOf(navigator.userAgent),
  version: '',
  session: null,
  settings: null,
  catalog: null,
  profiles: [],
  packs: [],
  news: [],
  social: { connected: false, friends: [], incoming: [], outgoing: [] },
  friends: [],
  installed: {},
};

const bus = new EventTarget();

export const emit = (topic, detail) => { bus.dispatchEvent(new CustomEvent(topic, { detail })); };

export const subscribe = (topic, handler) => {
  const listener = (e) => handler(e.detail);
  bus.addEventListener(topic, listener);
  return () => bus.removeEventListener(topic, listener);
};

export const applyCatalog = (catalog) => {
  state.catalog = catalog;
  state.profiles = Array.isArray(catalog?.profiles) ? catalog.profiles : [];
  state.news = Array.isArray(catalog?.news) ? catalog.news : [];
};

export const profileById = (id) =>
  state.profiles.find((p) => p.id === id) ?? state.packs.find((p) => p.id === id) ?? undefined;

// The launcher's own scene, for anything without a picture of its own.
export const OWN_ART = Object.freeze({ art: 'neon', hue: 20 });

export const artFor = (id) => profileById(id) ?? OWN_ART;

export const logoWord = (p) => (String(p?.name ?? '').trim().split(/\s+/)[0] ?? '').toUpperCase();

export const accountLabel = (session) => {
  if (session?.kind === 'microsoft') return 'Microsoft account';
  if (session?.kind === 'password') return html`${isolate(state.catalog?.name || 'Launcher')} account`;
  return 'Offline account';
};
