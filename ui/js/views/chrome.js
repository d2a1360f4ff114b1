// The window's own minimise and close buttons; the global click listener of
// the boot carries out what their data-wc names. On a Mac the system draws
// its own buttons.
import { html } from '../dom.js';
import { icon } from '../icons.js';
import { state } from '../state.js';

export const windowControls = () => (state.platform === 'mac' ? html`` : html`
  <div class="win-controls">
    <button class="wc" type="button" data-wc="minimize" aria-label="Minimize">${icon('minus', 16)}</button>
    <button class="wc wc-close" type="button" data-wc="close" aria-label="Close">${icon('x', 16)}</button>
  </div>`);
