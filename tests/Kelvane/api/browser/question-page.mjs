// Drives headless Chromium over the DevTools protocol (Node's built-in WebSocket):
// opens the question page, asks one question and waits for the streamed answer and its
// sources. Prints what the page shows as one JSON line and saves a screenshot. With an empty
// QUESTION it only measures the question row of the page as loaded, at WIDTH x HEIGHT.
// Usage: node --experimental-websocket question-page.mjs URL PROFILE_DIR SCREENSHOT QUESTION [WIDTH HEIGHT]
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';

const [url, profile, screenshot, question, width = '900', height = '700'] = process.argv.slice(2);
const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
  '--disable-extensions', '--disable-background-networking', '--disable-sync',
  '--remote-debugging-port=0', `--user-data-dir=${profile}`, `--window-size=${width},${height}`, 'about:blank'];
// The browser's sandbox refuses to start as root.
if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
const browser = spawn('chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
const fail = (message) => { console.log(JSON.stringify({ error: message })); browser.kill('SIGKILL'); process.exit(1); };
// Generous limits: on a loaded machine the browser starts and draws slowly.
setTimeout(() => fail('timed out'), 120000).unref();

let finished = false;
const endpoint = await new Promise((resolve) => {
  let text = '';
  browser.stderr.on('data', (chunk) => {
    text += chunk;
    const match = text.match(/DevTools listening on (ws:\/\/\S+)/);
    if (match) resolve(match[1]);
  });
  // Closing the browser at the end ends it too; that is no failure.
  browser.on('exit', () => finished || fail('the browser ended early: ' + text.slice(-500)));
});

const socket = new WebSocket(endpoint);
await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
let nextId = 0;
const waiting = new Map();
socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  const entry = waiting.get(message.id);
  if (!entry) return;
  waiting.delete(message.id);
  if (message.error) entry.reject(new Error(JSON.stringify(message.error)));
  else entry.resolve(message.result);
};
const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
  const id = ++nextId;
  waiting.set(id, { resolve, reject });
  socket.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
});

const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
const page = (method, params) => send(method, params, sessionId);
const evaluate = async (expression) => {
  const { result, exceptionDetails } = await page('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
  if (exceptionDetails) throw new Error(JSON.stringify(exceptionDetails));
  return result.value;
};
const until = async (expression) => {
  const began = Date.now();
  for (let i = 0; i < 1800; ++i) {
    if (await evaluate(expression)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  // What the page shows instead helps to tell a slow machine from a lost answer.
  const state = await evaluate(`JSON.stringify({ thread: document.getElementById('thread').innerText.slice(0, 400),
    field: document.getElementById('q').disabled, busy: document.getElementById('send').disabled })`).catch((e) => String(e));
  fail('the page never showed: ' + expression + ' ' + state + ' after ' + ((Date.now() - began) / 1000) + ' s');
};

await page('Page.enable');
await page('Runtime.enable');
await page('Emulation.setDeviceMetricsOverride', { width: Number(width), height: Number(height), deviceScaleFactor: 1, mobile: false });
await page('Page.navigate', { url });
await until("document.readyState === 'complete' && !document.getElementById('q').disabled");
const row = await evaluate(`(() => {
  const box = (id) => document.getElementById(id).getBoundingClientRect();
  const form = document.getElementById('form');
  const style = getComputedStyle(form);
  return {
    viewport: document.documentElement.clientWidth,
    form: box('form').width,
    formInner: box('form').width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
    gap: parseFloat(style.columnGap) || 0,
    field: box('q').width,
    send: box('send').width,
    placeholder: document.getElementById('q').placeholder,
  };
})()`);
if (!question) {
  const { data } = await page('Page.captureScreenshot', { format: 'png' });
  writeFileSync(screenshot, Buffer.from(data, 'base64'));
  console.log(JSON.stringify({ row }));
  finished = true;
  await Promise.race([send('Browser.close').catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
  browser.kill('SIGKILL');
  process.exit(0);
}
await evaluate(`(() => { const q = document.getElementById('q'); q.value = ${JSON.stringify(question)};
  document.getElementById('form').requestSubmit(); return true; })()`);
await until("document.querySelector('.msg.assistant .time') !== null");
const shown = await evaluate(`(() => {
  const answer = document.querySelector('.msg.assistant');
  return {
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    direction: getComputedStyle(document.body).direction,
    title: document.title,
    placeholder: document.getElementById('q').placeholder,
    question: document.querySelector('.msg.user').textContent,
    answer: answer.querySelector('.bubble > span').textContent,
    sourcesTitle: answer.querySelector('.src').firstChild.textContent,
    sources: [...answer.querySelectorAll('.src button')].map((b) => b.textContent),
    answeredIn: answer.querySelector('.time').textContent,
  };
})()`);
const { data } = await page('Page.captureScreenshot', { format: 'png' });
writeFileSync(screenshot, Buffer.from(data, 'base64'));
console.log(JSON.stringify(shown));
finished = true;
await Promise.race([send('Browser.close').catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
browser.kill('SIGKILL');
process.exit(0);
