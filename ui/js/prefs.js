// Settings as the pages change them: every change applies at once and the
// whole record is saved after a quarter second of quiet.
import { invoke } from './api.js';
import { emit, state } from './state.js';
import { toast } from './ui.js';

const SAVE_DELAY_MS = 250;
let changes = 0;
let timer = 0;

const save = async () => {
  const asked = changes;
  try {
    const saved = await invoke('save_settings', { settings: state.settings });
    if (asked === changes) state.settings = saved;
    emit('settings:saved', saved);
  } catch (err) {
    toast({ title: 'Could not save settings', body: String(err), tone: 'error' });
  }
};

export const updateSettings = (patch) => {
  state.settings = { ...state.settings, ...patch };
  changes += 1;
  clearTimeout(timer);
  timer = setTimeout(save, SAVE_DELAY_MS);
};
