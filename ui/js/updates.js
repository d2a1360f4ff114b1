// The self-update status as the pages follow it. The progress card and the
// restart notice join with the launch controls.
import { invoke, listen } from './api.js';
import { emit } from './state.js';
import { toast } from './ui.js';

export const update = { current: { state: 'off' } };

const follow = (status) => {
  update.current = status ?? { state: 'off' };
  emit('update', update.current);
};

export const checkForUpdate = async () => {
  try {
    follow(await invoke('update_check'));
  } catch {
    // A failed check shows itself through the status.
  }
};

export const restartToUpdate = async () => {
  try {
    await invoke('update_restart');
  } catch (err) {
    toast({ title: 'Can’t restart yet', body: String(err), tone: 'error' });
  }
};

export const initUpdates = async () => {
  update.current = await invoke('update_status').catch(() => ({ state: 'off' })) ?? { state: 'off' };
  await listen('update:status', ({ payload }) => follow(payload));
};
