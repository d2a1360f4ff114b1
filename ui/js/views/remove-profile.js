// The dialog that takes a profile out of the Library, or deletes one of the
// player's own modpacks, optionally together with its files on this computer.
import { invoke } from '../api.js';
import { $, el, html, isolate, setHTML } from '../dom.js';
import { syncPlayButtons, launch } from '../launch.js';
import { removeFromLibrary } from '../prefs.js';
import { emit, state } from '../state.js';
import { modal, toast } from '../ui.js';

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

export const binName = () => (state.platform === 'windows' ? 'Recycle Bin' : 'Trash');

export const sizeText = (bytes) => {
  const n = Number(bytes) || 0;
  if (n >= GIB) return `${(n / GIB).toFixed(1)} GB`;
  return `${Math.max(1, Math.round(n / MIB))} MB`;
};

export const worldsText = (worlds) => {
  const list = Array.isArray(worlds) ? worlds : [];
  if (list.length === 0) return ', no worlds';
  if (list.length === 1) return html`, with the world ${isolate(list[0])}`;
  const names = list.slice(0, 3).map((name, i) => html`${i ? ', ' : ''}${isolate(name)}`);
  const rest = list.length - 3;
  return html`, with ${list.length} worlds: ${names}${rest > 0 ? ` and ${rest} more` : ''}`;
};

const textFor = (p) => {
  if (p.own) return p.shared ? 'The modpack is gone for good, for the friends you shared it with too.' : 'The modpack is gone for good.';
  if (p.playerPack) return html`It’s ${p.ownerName ? isolate(p.ownerName) : 'a friend'}’s modpack: they keep it.`;
  return 'It stays on the Servers page, so you can add it back any time.';
};

export const confirmRemove = (p) => new Promise((resolve) => {
  const action = p.own ? 'Delete' : 'Remove';
  const title = p.own ? html`Delete ${isolate(p.name)}?` : html`Remove ${isolate(p.name)} from your library?`;
  const node = el(html`
    <div class="dialog remove-dialog">
      <h2>${title}</h2>
      <p class="muted">${textFor(p)}</p>
      <label class="remove-files">
        <input class="check" type="checkbox" data-files disabled>
        <span><b>Also delete its files</b><small class="remove-note">Looking at its files…</small></span>
      </label>
      <div class="dialog-actions">
        <button class="btn btn-ghost" type="button" data-close>Cancel</button>
        <button class="btn btn-danger" type="button" data-confirm autofocus>
          <span class="btn-label">${action}</span><span class="spinner" aria-hidden="true"></span>
        </button>
      </div>
    </div>`);
  const box = $('[data-files]', node);
  const note = $('.remove-note', node);
  const confirm = $('[data-confirm]', node);
  const label = $('.btn-label', confirm);
  let removed = false;
  const close = modal(node, { label: $('h2', node).textContent, onClose: () => resolve(removed) });

  invoke('profile_files', { profileId: p.id }).then((files) => {
    if (!files?.exists) {
      note.textContent = 'There are none on this computer.';
      return;
    }
    box.disabled = false;
    setHTML(note, html`${sizeText(files.bytes)}${worldsText(files.worlds)}. They go to the ${binName()}.`);
  }, () => { note.textContent = 'Couldn’t look at its files.'; });

  box.addEventListener('change', () => {
    label.textContent = box.checked ? `${action} with its files` : action;
  });

  confirm.addEventListener('click', async () => {
    const withFiles = box.checked && !box.disabled;
    confirm.disabled = true;
    confirm.classList.add('is-loading');
    try {
      if (withFiles) {
        state.installed = (await invoke('delete_profile_files', { profileId: p.id })) ?? {};
        syncPlayButtons();
        emit('launch', launch);
      }
      if (p.own) await invoke('pack_delete', { id: p.id });
      else removeFromLibrary(p.id);
    } catch (err) {
      confirm.disabled = false;
      confirm.classList.remove('is-loading');
      toast({ title: p.own ? 'Couldn’t delete it' : 'Couldn’t remove it', body: String(err), tone: 'error' });
      return;
    }
    removed = true;
    close();
    toast({
      title: p.own ? html`Deleted ${isolate(p.name)}` : html`Removed ${isolate(p.name)} from your library`,
      body: withFiles ? `Its files are in the ${binName()}.` : '',
      tone: 'ok',
    });
  });
});
