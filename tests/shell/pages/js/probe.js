import { invoke, listen, appWindow, nextEvent } from './bridge.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frame = () => new Promise((r) => requestAnimationFrame(r));

async function report(name, ok, detail = '') {
  const li = document.createElement('li');
  li.className = ok ? 'ok' : 'fail';
  li.textContent = `${name}${detail ? ` (${detail})` : ''}`;
  document.getElementById('results').append(li);
  await invoke('probe_report', { name, ok: Boolean(ok), detail: String(detail) });
}

async function check(name, body) {
  try {
    const [ok, detail] = await body();
    await report(name, ok, detail ?? '');
  } catch (err) {
    await report(name, false, `threw ${String(err)}`);
  }
}

const TRICKY = '"quoted" \'single\' </script><script>alert(1)</script> \u2028 \u2029 \\ end';

async function bridgeChecks(port) {
  await check('answer-is-json-value', async () => {
    const value = await invoke('probe_echo', { value: { a: 1, list: [1, 'two'] } });
    return [typeof value === 'object' && value.a === 1 && value.list[1] === 'two', JSON.stringify(value)];
  });
  await check('failure-is-bare-sentence', async () => {
    try {
      await invoke('probe_fail', { message: 'Close Minecraft first.' });
      return [false, 'resolved'];
    } catch (err) {
      return [typeof err === 'string' && String(err) === 'Close Minecraft first.', String(err)];
    }
  });
  await check('unknown-command-rejected', async () => {
    try {
      await invoke('no_such_command');
      return [false, 'resolved'];
    } catch (err) {
      return [typeof err === 'string' && err.length > 0, String(err)];
    }
  });
  await check('event-reaches-listener', async () => {
    const got = nextEvent('probe:ping');
    await invoke('probe_emit', { name: 'probe:ping', payload: { n: 1 } });
    const message = await got;
    return [message && message.event === 'probe:ping' && message.payload.n === 1, JSON.stringify(message)];
  });
  await check('unlisten-stops-events', async () => {
    let stopped = 0;
    const unlisten = await listen('probe:ping', () => { stopped += 1; });
    unlisten();
    const got = nextEvent('probe:ping');
    await invoke('probe_emit', { name: 'probe:ping', payload: { n: 2 } });
    const message = await got;  // a second listener proves the event did arrive
    return [message?.payload.n === 2 && stopped === 0, `stopped listener ran ${stopped} times`];
  });
  await check('tricky-payload-intact', async () => {
    const fromNative = nextEvent('probe:tricky');
    await invoke('probe_tricky');
    const a = await fromNative;
    const roundTrip = nextEvent('probe:echo');
    await invoke('probe_emit', { name: 'probe:echo', payload: { text: TRICKY } });
    const b = await roundTrip;
    return [a?.payload.text === TRICKY && b?.payload.text === TRICKY, JSON.stringify([a, b])];
  });
  await check('event-keeps-member-order', async () => {
    const got = nextEvent('probe:order');
    await invoke('probe_emit', { name: 'probe:order', payload: { state: 'a', zebra: 1, apple: { y: 1, b: 2 } } });
    const message = await got;
    const order = message ? [...Object.keys(message.payload), ...Object.keys(message.payload.apple)].join(',') : '';
    return [order === 'state,zebra,apple,y,b', order];
  });
  await check('at-once-on-main-thread', async () => {
    const onMain = await invoke('probe_main_thread');
    return [onMain === true, String(onMain)];
  });
  await check('at-once-in-call-order', async () => {
    // Sent back to back without waiting: each read must see the save before it.
    const calls = [];
    const settled = [];
    for (let i = 0; i < 40; i += 1) {
      calls.push(invoke('save_settings', { settings: { javaPath: `/opt/java-${i}` } }));
      calls.push(invoke('get_settings'));
    }
    calls.forEach((p, i) => p.then(() => settled.push(i)));
    const answers = await Promise.all(calls);
    await sleep(0);
    const wrong = [];
    for (let i = 0; i < 40; i += 1) {
      if (answers[2 * i + 1].javaPath !== `/opt/java-${i}`) wrong.push(`${i}:${answers[2 * i + 1].javaPath}`);
    }
    const inOrder = settled.every((v, i) => v === i);
    return [wrong.length === 0 && inOrder, `wrong ${wrong.join(' ')}; order ${settled.join(',')}`];
  });
  await check('record-argument-duplicate-key-refused', async () => {
    const port = window.webkit.messageHandlers.hearthlode;
    const text = '{"kind":"invoke","cmd":"save_settings","args":{"settings":{"ramMb":1024,"ramMb":9000}}}';
    const reply = JSON.parse(await port.postMessage(text));
    return [reply.ok === false && String(reply.error).includes('duplicate field `ramMb`'), JSON.stringify(reply)];
  });
  await check('alert-and-confirm-reach-no-message-box', async () => {
    // Each is answered at once, as cancelled, from the page and from a frame
    // of its own; WebKit's own dialog would hold the page until closed.
    const frameOf = document.createElement('iframe');
    document.body.append(frameOf);
    const answers = [window, frameOf.contentWindow].map((w) => [w.alert('Saved.'), w.confirm('Go on?'), w.prompt('Name?', 'Steve')]);
    frameOf.remove();
    const port = window.webkit.messageHandlers.hearthlode;
    const posted = JSON.parse(await port.postMessage('{"kind":"dialog","type":"confirm","message":"Go on?"}'));
    await sleep(150);
    const shown = await invoke('probe_dialogs');
    const ok = JSON.stringify(answers) === JSON.stringify([[undefined, false, null], [undefined, false, null]]) &&
      posted.ok === false && shown.length === 0;
    return [ok, JSON.stringify({ answers, posted, shown })];
  });
  await check('platform-is-linux', async () => {
    const ua = navigator.userAgent;
    return [ua.includes('Linux') && !ua.includes('Win') && !ua.includes('Mac'), ua];
  });
  await check('inline-script-blocked', async () => [window.inlineRan === undefined, String(window.inlineRan)]);
  await check('fetch-blocked', async () => {
    try {
      await fetch(`http://127.0.0.1:${port}/fetch`);
      return [false, 'fetch succeeded'];
    } catch (err) {
      return [true, String(err)];
    }
  });
  await check('websocket-blocked', async () => {
    try {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`);
      const outcome = await new Promise((r) => { ws.onopen = () => r('open'); ws.onerror = () => r('error'); });
      return [outcome !== 'open', outcome];
    } catch (err) {
      return [true, String(err)];
    }
  });
  await check('links-and-windows-stay-home', async () => {
    const before = location.href;
    const a = document.createElement('a');
    a.href = `http://127.0.0.1:${port}/nav`;
    document.body.append(a);
    a.click();
    const opened = window.open(`http://127.0.0.1:${port}/open`);
    await sleep(300);
    return [location.href === before && !opened, location.href];
  });
}

// A form on a page that is behind the keyboard: each key press keeps the
// page busy for a while. The button reports what the field held when the
// click reached the page, against the text the test types (PROBE_VALUE).
async function typingForm(expected) {
  document.body.insertAdjacentHTML('beforeend', `
    <form id="typing" style="position: fixed; left: 40px; top: 200px; margin: 0">
      <input name="text" autocomplete="off" spellcheck="false"
             style="display: block; box-sizing: border-box; width: 300px; height: 40px; margin: 0">
      <button type="button" style="display: block; box-sizing: border-box; width: 200px; height: 40px; margin: 20px 0 0">Send</button>
    </form>`);
  const form = document.getElementById('typing');
  form.elements.text.addEventListener('keydown', () => {
    const until = performance.now() + 40;
    while (performance.now() < until) { /* busy */ }
  });
  // The test types once the click on the field has landed.
  form.elements.text.addEventListener('focus', () => {
    invoke('log_frontend', { level: 'info', message: 'typing field focused' });
  }, { once: true });
  let clicks = 0;
  form.querySelector('button').addEventListener('click', () => {
    clicks += 1;
    const value = form.elements.text.value;
    report(`typed-before-click-${clicks}`, value === expected, value);
  });
  await frame();
  await frame();
  await appWindow.show();
  await invoke('log_frontend', { level: 'info', message: 'ready: typing view' });
}

async function main() {
  const config = await invoke('probe_config');
  if (config.mode === 'typing') {
    await typingForm(config.value);
    return;
  }
  if (config.mode === 'ready') {
    // As the launcher's pages do: show once two frames are drawn.
    await frame();
    await frame();
    await appWindow.show();
    return;
  }
  if (config.mode === 'recall') {
    await report('recalled', localStorage.getItem('probe-value') === config.value, localStorage.getItem('probe-value'));
    return;
  }
  await bridgeChecks(config.port);
  if (config.mode === 'store') {
    localStorage.setItem('probe-value', config.value);
    await report('stored', true, config.value);
    await sleep(200);
    await appWindow.close();
    return;
  }
  await report('checks-done', true);
  if (config.mode !== 'show') return;
  await sleep(800);
  await frame();
  await frame();
  await appWindow.show();
  await invoke('log_frontend', { level: 'info', message: 'ready: probe view' });
}

main().catch((err) => invoke('probe_report', { name: 'probe-crashed', ok: false, detail: String(err) }));
