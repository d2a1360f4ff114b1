// The Help dialog: common questions, the catalog's links and the keyboard
// shortcuts.
import { invoke } from '../api.js';
import { el, html, isolate, on } from '../dom.js';
import { icon } from '../icons.js';
import { state } from '../state.js';
import { modal, toast } from '../ui.js';

const LINK_ICONS = { website: 'globe', discord: 'chat', telegram: 'chat', youtube: 'play', github: 'external', rules: 'info' };
// The catalog names the icon: only the table's own keys count, never what an
// object inherits ("constructor", "toString").
const linkIcon = (name) => (typeof name === 'string' && Object.hasOwn(LINK_ICONS, name) ? LINK_ICONS[name] : 'link');

const accountAnswer = () => {
  const auth = state.catalog?.auth ?? {};
  const name = state.catalog?.name || 'Launcher';
  const parts = [];
  if (auth.password) parts.push(html`Sign in with your ${isolate(name)} account; the server’s admin creates it for you.`);
  if (auth.microsoft) parts.push('You can also use the Microsoft account that owns Minecraft: Java Edition.');
  if (auth.offline) parts.push('Offline mode needs only a player name and works for singleplayer and offline-mode servers.');
  return parts.map((part, i) => html`${i ? ' ' : ''}${part}`);
};

const MEMORY_ANSWER = 'About 4 GB is enough for vanilla and light modpacks. Large modpacks such as Neon Tech run best with 6–8 GB. Leave at least 4 GB for the system.';

const questions = () => [
  ['Which account should I use?', accountAnswer()],
  ['Where are the game files?', 'In the launcher’s data folder under minecraft/: versions, libraries, assets and Java runtimes are shared, and each server gets its own game folder (Library → Open folder) for saves, mods and settings.'],
  ['How much memory should I give the game?', MEMORY_ANSWER],
  ['Is my password stored?', 'No. The launcher sends it to the server once and keeps only a sign-in token (Microsoft accounts sign in on Microsoft’s own page). With “Remember me” on, that token is kept in the launcher’s data folder, readable only by your user.'],
  ['The game crashed or won’t start', 'The crash dialog shows the end of the game log, and the full log is in the game folder under logs/. Launching again re-downloads any missing or incomplete files.'],
];

export const openHelp = () => {
  const mod = state.platform === 'mac' ? '⌘' : 'Ctrl';
  const links = Array.isArray(state.catalog?.links) ? state.catalog.links : [];
  const node = el(html`
    <div class="dialog help-dialog">
      <div class="help-head">
        <div><h2>Help &amp; support</h2><p class="muted">Answers to common questions.</p></div>
        <button class="icon-btn" type="button" data-close aria-label="Close">${icon('x', 18)}</button>
      </div>
      <div class="faq">
        ${questions().map(([q, a], i) => html`
          <div class="faq-item ${i === 0 ? 'is-open' : ''}">
            <button class="faq-q" type="button" aria-expanded="${String(i === 0)}">${q}${icon('chevronDown', 16)}</button>
            <div class="faq-a"><p>${a}</p></div>
          </div>`)}
      </div>
      ${links.length ? html`
        <h4 class="help-h">Links</h4>
        <div class="help-links">${links.map((l, i) => html`
          <button class="btn btn-ghost sm" type="button" data-link="${i}">${icon(linkIcon(l.icon), 14)}<span class="link-label">${isolate(l.label)}</span></button>`)}</div>` : ''}
      <h4 class="help-h">Keyboard shortcuts</h4>
      <div class="shortcuts">
        <div><span class="kbd">${mod} K</span> Search</div>
        <div><span class="kbd">${mod} 1–4</span> Switch pages</div>
        <div><span class="kbd">← →</span> Browse servers</div>
        <div><span class="kbd">Esc</span> Close dialogs</div>
      </div>
      <footer class="help-foot"><span>Hearthlode v${state.version}</span><span>Built with C++, GTK and WebKit</span></footer>
    </div>`);
  on(node, 'click', '.faq-q', (e, q) => {
    const item = q.closest('.faq-item');
    const open = !item.classList.contains('is-open');
    item.classList.toggle('is-open', open);
    q.setAttribute('aria-expanded', String(open));
  });
  on(node, 'click', '[data-link]', (e, b) => {
    invoke('open_url', { url: links[Number(b.dataset.link)].url })
      .catch((err) => toast({ title: 'Couldn’t open the link', body: String(err), tone: 'error' }));
  });
  return modal(node, { label: 'Help' });
};
