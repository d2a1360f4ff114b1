// Settings as the pages change them: every change applies at once and the
// whole record is saved after a quarter second of quiet.
import { invoke } from './api.js';
import { emit, state } from './state.js';
import { toast } from './ui.js';

const SAVE_DELAY_MS = 250;
let changes = 0;
let timer = 0;
let waiting = []; // settle functions of settingsSaved callers

const save = async () => {
  const asked = changes;
  try {
    const saved = await invoke('save_settings', { settings: state.settings });
    if (asked === changes) state.settings = saved;
    emit('settings:saved', saved);
  } catch (err) {
    toast({ title: 'Could not save settings', body: String(err), tone: 'error' });
  }
  if (asked === changes) for (const settle of waiting.splice(0)) settle();
};

// Settles once every change made so far has been answered by the native side
// (saved or refused), so that a reader of settings.json sees them.
export const settingsSaved = () => new Promise((resolve) => { waiting.push(resolve); });

export const updateSettings = (patch) => {
  state.settings = { ...state.settings, ...patch };
  changes += 1;
  clearTimeout(timer);
  timer = setTimeout(save, SAVE_DELAY_MS);
};

// ---- Library membership ----

const has = (list, id) => Array.isArray(list) && list.includes(id);
const without = (list, id) => (Array.isArray(list) ? list.filter((x) => x !== id) : []);
const withId = (list, id) => (has(list, id) ? [...list] : [...(list ?? []), id]);

export const inLibrary = (p) => {
  if (!p) return false;
  if (p.own) return true;
  const s = state.settings ?? {};
  if (has(s.libraryHidden, p.id)) return false;
  return Boolean(p.playerPack) || Object.hasOwn(state.installed ?? {}, p.id) || has(s.library, p.id);
};

// The ids the native side keeps in the library lists; it drops any other
// when it saves, so a catalog profile with such an id cannot join.
export const libraryId = (id) => typeof id === 'string' && /^[A-Za-z0-9_-]{1,64}$/.test(id);

// False when the profile cannot be kept in the library.
export const addToLibrary = (id) => {
  if (!libraryId(id)) return false;
  const s = state.settings ?? {};
  if (has(s.library, id) && !has(s.libraryHidden, id)) return true;
  updateSettings({ library: withId(s.library, id), libraryHidden: without(s.libraryHidden, id) });
  emit('library', id);
  return true;
};

export const removeFromLibrary = (id) => {
  const s = state.settings ?? {};
  updateSettings({ library: without(s.library, id), libraryHidden: withId(s.libraryHidden, id) });
  emit('library', id);
};
