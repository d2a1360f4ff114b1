// The main screen. This first form holds the window's title bar (drag region
// and window controls), the player and signing out; the sidebar, search and
// pages join it with their own work.
import { invoke } from '../api.js';
import { $, el, html } from '../dom.js';
import { brandMark, brandText, icon } from '../icons.js';
import { avatarURL } from '../pixel.js';
import { accountLabel, state } from '../state.js';
import { closePopover } from '../ui.js';
import { windowControls } from './chrome.js';

export const renderShell = ({ onSignOut }) => {
  const session = state.session;
  const view = el(html`
    <div class="view shell-view">
      <header class="shell-top" data-drag-region>
        <div class="brand" data-drag-region>${brandMark(30)}${brandText(state.catalog?.name ?? '')}</div>
        <div class="grow" data-drag-region></div>
        <div class="account">
          <img class="avatar" alt="" src="${avatarURL(session)}">
          <span class="account-text"><b>${session?.username ?? ''}</b><small>${accountLabel(session)}</small></span>
          <button class="btn btn-ghost sm" type="button" data-signout>${icon('logout', 16)} Sign out</button>
        </div>
        ${windowControls()}
      </header>
      <main class="shell-content"><div class="page-host"></div></main>
    </div>`);
  $('[data-signout]', view).addEventListener('click', async () => {
    closePopover();
    await invoke('logout');
    onSignOut();
  });
  return { el: view, go() {}, destroy() {} };
};
