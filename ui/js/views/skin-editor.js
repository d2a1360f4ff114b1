// The skin and cape editor inside Settings: the player's skin and cape on a
// turning 3D model (the skinview3d viewer, loaded only when the editor is
// first shown), with upload, arm width and removal for server accounts.
import { invoke } from '../api.js';
import { $, $$, el, html, reducedMotion } from '../dom.js';
import { icon } from '../icons.js';
import { animate, composited, onStill, still } from '../motion.js';
import { placeholderSkinURL } from '../pixel.js';
import { mine, removeCape, removeSkin, setModel, uploadCape, uploadSkin } from '../skins.js';
import { state, subscribe } from '../state.js';
import { toast } from '../ui.js';

const VIEWER_SCRIPT = 'vendor/skinview3d.bundle.js';
let viewerScript = null;

// One script element for the life of the pages; a failed load may be retried
// by the next editor.
export const loadViewer = () => {
  if (globalThis.skinview3d?.SkinViewer) return Promise.resolve(globalThis.skinview3d);
  viewerScript ??= new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = VIEWER_SCRIPT;
    script.async = true;
    script.onload = () => (globalThis.skinview3d?.SkinViewer ? resolve(globalThis.skinview3d) : reject(new Error('the skin viewer defined nothing')));
    script.onerror = () => {
      script.remove();
      viewerScript = null;
      reject(new Error(`couldn't load ${VIEWER_SCRIPT}`));
    };
    document.head.append(script);
  });
  return viewerScript;
};

// Alex-style arms leave these columns of a 64 x 64 skin fully transparent.
const SLIM_GAPS = [[50, 16, 2, 4], [54, 20, 2, 12], [42, 48, 2, 4], [46, 52, 2, 12]];

export const modelOfImage = (image) => {
  if (image.naturalWidth !== 64 || image.naturalHeight !== 64) return 'classic';
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.drawImage(image, 0, 0);
  const empty = SLIM_GAPS.every(([x, y, w, h]) => {
    const { data } = g.getImageData(x, y, w, h);
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return false;
    return true;
  });
  return empty ? 'slim' : 'classic';
};

export const skinSizeProblem = (w, h) => (w === 64 && (h === 64 || h === 32) ? null
  : `Skins are 64×64 pixels (or the old 64×32). This one is ${w}×${h}.`);

export const capeSizeProblem = (w, h) => ([64, 128, 256, 512].includes(w) && h * 2 === w ? null
  : `Capes are 64×32 pixels (or 128×64, 256×128, 512×256). This one is ${w}×${h}.`);

const readFile = (file) => new Promise((resolve, reject) => {
  const reader = new FileReader();
  reader.onload = () => resolve(String(reader.result));
  reader.onerror = () => reject(new Error('read'));
  reader.readAsDataURL(file);
});

const decode = (url) => new Promise((resolve, reject) => {
  const image = new Image();
  image.onload = () => resolve(image);
  image.onerror = () => reject(new Error('decode'));
  image.src = url;
});

const NOTES = {
  microsoft: 'This is your Minecraft skin. Change it on the game’s official website.',
  offline: 'Offline accounts have no skin: in the game you look like Steve or Alex.',
};

export const renderSkinEditor = () => {
  const session = state.session;
  const kind = session?.kind;
  const server = kind === 'password';
  const root = el(html`
    <div class="skin-editor">
      <div class="skin-stage is-loading" role="img" aria-label="Your skin on a player model. Drag to turn it.">
        <canvas class="skin-canvas"></canvas>
        <span class="spinner-ink skin-wait"></span>
        <span class="skin-broken">${icon('cube', 28)}<small>The 3D preview isn’t available.</small></span>
      </div>
      <div class="skin-side">
        <section class="skin-block">
          <h3>Skin</h3>
          <p class="muted skin-note" data-note="skin"></p>
          ${server ? html`
            <div class="seg" role="radiogroup" aria-label="Arm width">
              <button type="button" class="seg-btn" role="radio" data-model="classic" title="Steve’s arms, 4 pixels wide">Classic</button>
              <button type="button" class="seg-btn" role="radio" data-model="slim" title="Alex’s arms, 3 pixels wide">Slim</button>
            </div>
            <div class="skin-actions">
              <button type="button" class="btn btn-soft sm" data-upload="skin"><span class="btn-label">${icon('upload', 16)} Upload skin</span><span class="spinner"></span></button>
              <button type="button" class="btn btn-ghost sm" data-remove="skin">Remove skin</button>
            </div>` : ''}
        </section>
        ${server ? html`
          <section class="skin-block">
            <h3>Cape</h3>
            <p class="muted skin-note" data-note="cape"></p>
            <div class="skin-actions">
              <button type="button" class="btn btn-soft sm" data-upload="cape"><span class="btn-label">${icon('upload', 16)} Upload cape</span><span class="spinner"></span></button>
              <button type="button" class="btn btn-ghost sm" data-remove="cape">Remove cape</button>
            </div>
          </section>` : ''}
        <input type="file" accept="image/png" hidden data-file>
      </div>
    </div>`);

  const stage = $('.skin-stage', root);
  const canvas = $('.skin-canvas', root);
  const chooser = $('[data-file]', root);
  let alive = true;
  let viewer = null;
  let redraw = true;  // the model changed since it was last drawn
  let defaults = null;
  let preview = null; // { skin } or { cape }
  let picking = 'skin';
  let model = mine.current?.skin?.model === 'slim' ? 'slim' : 'classic';
  const uploading = { skin: false, cape: false };
  const undo = [];

  const savedModel = () => (mine.current?.skin?.model === 'slim' ? 'slim' : 'classic');

  const fill = () => {
    const t = server ? mine.current : null;
    const skinNote = $('[data-note="skin"]', root);
    if (kind === 'microsoft' || kind === 'offline' || !server) skinNote.textContent = NOTES[kind] ?? NOTES.offline;
    else skinNote.textContent = t?.skin ? 'Everyone sees it in the game.' : 'Upload a 64×64 PNG. Until then you look like Steve or Alex.';
    if (!server) return;
    $('[data-note="cape"]', root).textContent = t?.cape ? 'On your back in the game.' : 'Optional: a 64×32 PNG.';
    $('[data-remove="skin"]', root).disabled = !t?.skin;
    $('[data-remove="cape"]', root).disabled = !t?.cape;
    for (const b of $$('[data-model]', root)) {
      const on = b.dataset.model === model;
      b.classList.toggle('is-active', on);
      b.setAttribute('aria-checked', String(on));
    }
  };

  const setLoading = (what, on) => {
    const button = $(`[data-upload="${what}"]`, root);
    if (!button) return;
    button.classList.toggle('is-loading', on);
    button.disabled = on;
  };

  const skinToWear = () => {
    if (preview?.skin) return preview.skin;
    if (kind === 'microsoft') return session?.skin || defaults?.classic || placeholderSkinURL(session?.username);
    const own = server ? mine.current?.skin?.data : null;
    return own || defaults?.[model] || placeholderSkinURL(session?.username);
  };

  const capeToWear = () => preview?.cape || (server ? mine.current?.cape?.data : null) || null;

  const dress = async () => {
    if (!viewer) return;
    const skinModel = kind === 'microsoft' && !preview?.skin ? 'auto-detect' : (model === 'slim' ? 'slim' : 'default');
    try {
      await viewer.loadSkin(skinToWear(), { model: skinModel });
    } catch (err) {
      console.warn('skin editor: the skin did not load', err);
    }
    const cape = capeToWear();
    try {
      if (cape) await viewer.loadCape(cape);
      else viewer.resetCape();
    } catch (err) {
      console.warn('skin editor: the cape did not load', err);
    }
    redraw = true;
  };

  const broken = (err) => {
    console.error('skin editor: the 3D viewer could not start', err);
    stage.classList.remove('is-loading');
    stage.classList.add('is-broken');
  };

  const start = async () => {
    fill();
    const wantsDefaults = !(kind === 'microsoft' && session?.skin);
    const [lib, skins] = await Promise.all([
      loadViewer().catch((err) => err instanceof Error ? err : new Error(String(err))),
      wantsDefaults ? invoke('default_skins').catch(() => null) : null,
    ]);
    if (!alive) return;
    defaults = skins;
    if (lib instanceof Error) {
      broken(lib);
      return;
    }
    const width = stage.clientWidth || 220;
    const height = stage.clientHeight || 300;
    try {
      viewer = new lib.SkinViewer({ canvas, width, height, zoom: 0.86, fov: 38 });
    } catch (err) {
      // No WebGL: the editor still works without its model.
      viewer = null;
      broken(err);
      return;
    }
    viewer.controls.enableZoom = false;
    if (!reducedMotion()) {
      viewer.animation = new lib.IdleAnimation();
      viewer.autoRotate = true;
      viewer.autoRotateSpeed = 0.6;
    }
    const stopTurning = () => { if (viewer) viewer.autoRotate = false; };
    canvas.addEventListener('pointerdown', stopTurning, { once: true });
    const resize = new ResizeObserver(() => {
      if (viewer && stage.clientWidth && stage.clientHeight) viewer.setSize(stage.clientWidth, stage.clientHeight);
      redraw = true;
    });
    resize.observe(stage);
    // The viewer draws every frame on its own loop. Without compositing it
    // draws at the low rate of this one instead (a new skin shows there too),
    // except while the player turns the model by hand; it waits while the
    // window is still. With reduced motion the model stands still, so it is
    // drawn only when its skin, cape or size changed.
    let held = false;
    const onDemand = reducedMotion();
    const lowRate = animate(() => {
      if (!viewer?.renderPaused || (onDemand && !redraw)) return;
      redraw = false;
      viewer.draw();
      // draw() asks for the next frame itself: here this loop sets the rate.
      cancelAnimationFrame(viewer.animationID);
      viewer.animationID = null;
    }, { reduced: true });
    const pace = () => {
      if (viewer) viewer.renderPaused = still() || ((!composited || onDemand) && !held);
    };
    const hold = (on) => () => { held = on; pace(); };
    const release = hold(false);
    canvas.addEventListener('pointerdown', hold(true));
    window.addEventListener('pointerup', release);
    pace();
    if (!composited || onDemand) lowRate.start();
    undo.push(() => resize.disconnect(), onStill(pace), () => window.removeEventListener('pointerup', release), lowRate.stop);
    await dress();
    if (!alive) return;
    stage.classList.remove('is-loading');
    stage.classList.add('is-ready');
  };

  const pick = (what) => {
    picking = what;
    chooser.value = '';
    chooser.click();
  };

  const upload = async (file, what) => {
    let url;
    let image;
    try {
      url = await readFile(file);
    } catch {
      toast({ title: 'Couldn’t use that image', body: 'Couldn’t read that file.', tone: 'error' });
      return;
    }
    try {
      image = await decode(url);
    } catch {
      toast({ title: 'Couldn’t use that image', body: 'That isn’t a PNG image.', tone: 'error' });
      return;
    }
    const w = image.naturalWidth;
    const h = image.naturalHeight;
    const problem = what === 'skin' ? skinSizeProblem(w, h) : capeSizeProblem(w, h);
    if (problem) {
      toast({ title: what === 'skin' ? 'That isn’t a skin' : 'That isn’t a cape', body: problem, tone: 'error', timeout: 7000 });
      return;
    }
    if (what === 'skin') model = modelOfImage(image);
    preview = what === 'skin' ? { skin: url } : { cape: url };
    uploading[what] = true;
    setLoading(what, true);
    fill();
    dress();
    try {
      if (what === 'skin') await uploadSkin(file, model);
      else await uploadCape(file);
      toast({ title: what === 'skin' ? 'Skin saved' : 'Cape saved', body: 'Friends see it in the game right away.', tone: 'ok' });
    } catch (err) {
      toast({ title: what === 'skin' ? 'Couldn’t save your skin' : 'Couldn’t save your cape', body: String(err), tone: 'error', timeout: 7000 });
      if (what === 'skin') model = savedModel();
    }
    uploading[what] = false;
    if ((what === 'skin' && preview?.skin) || (what === 'cape' && preview?.cape)) preview = null;
    if (!alive) return;
    setLoading(what, false);
    fill();
    dress();
  };

  const chooseModel = async (next) => {
    if (next === model) return;
    model = next;
    fill();
    dress();
    if (!mine.current?.skin) return;
    try {
      await setModel(next);
    } catch (err) {
      toast({ title: 'Couldn’t change the arm width', body: String(err), tone: 'error' });
      model = savedModel();
      if (alive) {
        fill();
        dress();
      }
    }
  };

  const remove = async (what) => {
    try {
      if (what === 'skin') {
        await removeSkin();
        model = 'classic';
        toast({ title: 'Skin removed', body: 'You look like Steve or Alex again.', tone: 'ok' });
      } else {
        await removeCape();
        toast({ title: 'Cape removed', tone: 'ok' });
      }
    } catch (err) {
      toast({ title: what === 'skin' ? 'Couldn’t remove your skin' : 'Couldn’t remove your cape', body: String(err), tone: 'error' });
    }
    if (alive) {
      fill();
      dress();
    }
  };

  root.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target.closest('button') : null;
    if (!target || target.disabled) return;
    if (target.dataset.upload) pick(target.dataset.upload);
    else if (target.dataset.remove) remove(target.dataset.remove);
    else if (target.dataset.model) chooseModel(target.dataset.model);
  });
  chooser.addEventListener('change', () => {
    const file = chooser.files?.[0];
    const what = picking;
    chooser.value = '';
    if (file) upload(file, what);
  });

  undo.push(subscribe('textures', (textures) => {
    if (!alive) return;
    if (!uploading.skin && !uploading.cape) {
      if (textures?.skin) model = textures.skin.model === 'slim' ? 'slim' : 'classic';
    }
    fill();
    dress();
  }));

  return {
    el: root,
    mounted() { start().catch(broken); },
    destroy() {
      alive = false;
      for (const u of undo.splice(0)) u();
      viewer?.dispose();
      viewer = null;
    },
  };
};
