// Drives headless Chromium over the DevTools protocol through one scenario of the question
// page as a colleague meets it (password dialog, cut-off and failed answers, the viewer's
// errors, the accessibility check) and prints what the page showed as one JSON line.
// Where the test must act on the server midway, the driver writes PROFILE.ready and waits
// for PROFILE.go.
// Usage: node --experimental-websocket question-page-checks.mjs URL PROFILE SCREENSHOT SCENARIO [WIDTH HEIGHT [EXTRA]]
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';

const [url, profile, screenshot, scenario, width = '900', height = '700', extra = ''] = process.argv.slice(2);
const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
  '--disable-extensions', '--disable-background-networking', '--disable-sync',
  '--remote-debugging-port=0', `--user-data-dir=${profile}`, `--window-size=${width},${height}`, 'about:blank'];
if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
const browser = spawn('chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
const fail = (message) => { console.log(JSON.stringify({ error: message })); browser.kill('SIGKILL'); process.exit(1); };
setTimeout(() => fail('timed out'), 150000).unref();

let finished = false;
const endpoint = await new Promise((resolve) => {
  let text = '';
  browser.stderr.on('data', (chunk) => {
    text += chunk;
    const match = text.match(/DevTools listening on (ws:\/\/\S+)/);
    if (match) resolve(match[1]);
  });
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
  if (exceptionDetails) throw new Error(JSON.stringify(exceptionDetails).slice(0, 800));
  return result.value;
};
const until = async (expression, what = expression) => {
  for (let i = 0; i < 2400; ++i) {
    if (await evaluate(expression).catch(() => false)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  const state = await evaluate(`JSON.stringify({ thread: document.getElementById('thread').innerText.slice(0, 400),
    gate: document.getElementById('gate').open, view: document.getElementById('view').open })`).catch((e) => String(e));
  fail('the page never showed: ' + what + ' ' + state);
};
const key = async (name) => {
  const codes = { Tab: 9, Escape: 27, Enter: 13, ArrowUp: 38, ArrowDown: 40 };
  const base = { key: name, code: name, windowsVirtualKeyCode: codes[name], nativeVirtualKeyCode: codes[name] };
  await page('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
  await page('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
};
// The test acts on the server, then lets the page go on.
const handshake = async (name) => {
  writeFileSync(profile + '.ready', name);
  for (let i = 0; i < 2400 && !existsSync(profile + '.go'); ++i) await new Promise((r) => setTimeout(r, 50));
  if (!existsSync(profile + '.go')) fail('the test never answered ' + name);
};
const load = async (address) => {
  await page('Page.navigate', { url: address });
  await until("document.readyState === 'complete' && document.getElementById('store').options.length > 0", 'the store list');
};
const askQuestion = (question) => evaluate(`(() => { const q = document.getElementById('q'); q.value = ${JSON.stringify(question)};
  document.getElementById('form').requestSubmit(); return true; })()`);
const answerDone = "document.querySelector('.msg.assistant') && !document.getElementById('send').disabled && !document.querySelector('.msg.assistant .dots')";
const lastAnswer = () => evaluate(`(() => {
  const all = document.querySelectorAll('.msg.assistant'); const a = all[all.length - 1];
  if (!a) return null;
  const text = a.querySelector('.bubble > span');
  return { text: text ? text.textContent : '', problem: (a.querySelector('.problem') || {}).textContent || '',
    error: a.classList.contains('error'), time: !!a.querySelector('.time'),
    timeText: (a.querySelector('.time') || {}).textContent || '',
    sources: [...a.querySelectorAll('.src button')].map((b) => b.textContent),
    live: document.getElementById('live').textContent, page: document.body.innerText };
})()`);
const shot = async () => {
  const { data } = await page('Page.captureScreenshot', { format: 'png' });
  writeFileSync(screenshot, Buffer.from(data, 'base64'));
};
const inside = (id) => evaluate(`document.getElementById(${JSON.stringify(id)}).contains(document.activeElement)`);

await page('Page.enable');
await page('Runtime.enable');
await page('Emulation.setDeviceMetricsOverride', { width: Number(width), height: Number(height), deviceScaleFactor: 1, mobile: false });

const shown = {};
if (scenario === 'notShared') {
  // The store picked is no longer shared when the question goes out; only a protected store remains.
  await load(url);
  await handshake('unshare');
  await askQuestion('Wie hoch ist die Miete?');
  // Ask stays off afterwards: no store is picked once the list is asked for again.
  const ended = "document.querySelector('.msg.assistant') && !document.querySelector('.msg.assistant .dots') && document.getElementById('stop').hidden";
  await until(`(${ended}) || document.getElementById('gate').open`, 'an answer or the password dialog');
  shown.gate = await evaluate("document.getElementById('gate').open");
  shown.answer = await lastAnswer();
  // The list is asked for again: the store left the picker, and nothing is picked for it.
  await until("[...document.getElementById('store').options].length === 1", 'the list asked for again');
  shown.picker = await evaluate(`(() => { const s = document.getElementById('store');
    return { options: [...s.options].map((o) => o.value), picked: s.selectedIndex, field: !document.getElementById('q').disabled }; })()`);
  // Picking the protected store that remains asks for its password.
  await evaluate(`(() => { const s = document.getElementById('store'); s.value = s.options[0].value;
    s.dispatchEvent(new Event('change')); return true; })()`);
  await until("document.getElementById('gate').open", 'the dialog for the picked store');
  shown.gateAfterPick = true;
} else if (scenario === 'arrows') {
  // Moving through the picker with the arrow keys passes protected stores without asking;
  // Enter asks for the store moved to; Cancel leaves it picked and says what it needs.
  await load(url);
  await evaluate(`(() => { window.gatesOpened = 0; const g = document.getElementById('gate'); const real = g.showModal.bind(g);
    g.showModal = () => { ++window.gatesOpened; real(); }; document.getElementById('store').focus(); return true; })()`);
  const needs = "(document.getElementById('needsPassword') || {}).textContent || ''";
  shown.passed = [];
  for (let i = 0; i < 2; ++i) {
    const before = await evaluate("document.getElementById('store').value");
    await key('ArrowDown');
    await until(`document.getElementById('store').value !== ${JSON.stringify(before)}`, 'the picker moving');
    await new Promise((r) => setTimeout(r, 200));
    shown.passed.push({ store: await evaluate("document.getElementById('store').value"),
      path: await evaluate('location.pathname'), gate: await evaluate("document.getElementById('gate').open"),
      note: await evaluate(needs) });
  }
  shown.gatesWhileMoving = await evaluate('window.gatesOpened');
  await key('Enter');
  await until("document.getElementById('gate').open", 'the dialog on Enter');
  shown.gatesAfterEnter = await evaluate('window.gatesOpened');
  shown.title = await evaluate("document.getElementById('pwTitle').textContent");
  await evaluate("document.getElementById('pwCancel').click()");
  await until("!document.getElementById('gate').open", 'Cancel closing the dialog');
  shown.afterCancel = { store: await evaluate("document.getElementById('store').value"), note: await evaluate(needs),
    focusOnPicker: await evaluate("document.activeElement === document.getElementById('store')"),
    messages: await evaluate("document.querySelectorAll('.msg').length") };
  await shot();
} else if (scenario === 'gate') {
  await load(url);
  await until("document.getElementById('gate').open", 'the password dialog');
  shown.hint = await evaluate("document.getElementById('pwHint').textContent");
  shown.cancel = await evaluate("document.getElementById('pwCancel').textContent");
  shown.focusOnPassword = await evaluate("document.activeElement === document.getElementById('pw')");
  shown.passwordName = await evaluate("document.getElementById('pw').labels[0].textContent");
  shown.role = await evaluate("document.getElementById('gate').matches(':modal')");
  let kept = true;
  for (let i = 0; i < 6; ++i) { await key('Tab'); kept = kept && await inside('gate'); }
  shown.focusKept = kept;
  await shot();
  await key('Escape');
  await until("!document.getElementById('gate').open", 'Esc closing the dialog');
  shown.afterEscape = { focusOnPicker: await evaluate("document.activeElement === document.getElementById('store')"),
    path: await evaluate('location.pathname'), pickerEnabled: await evaluate("!document.getElementById('store').disabled") };
  // A question for the store asks again; Cancel leaves as Esc does, and the question with it.
  shown.stillSelected = await evaluate(`document.getElementById('store').value === ${JSON.stringify(extra)}`);
  await askQuestion('Wer bekommt Urlaub?');
  await until("document.getElementById('gate').open", 'the dialog for the question');
  await evaluate("document.getElementById('pwCancel').click()");
  shown.afterCancel = await evaluate("!document.getElementById('gate').open && document.activeElement === document.getElementById('store') && pending === null");
  await page('Page.reload', {});
  await new Promise((r) => setTimeout(r, 300));
  await until("document.readyState === 'complete' && document.getElementById('store').options.length > 0", 'the reloaded page');
  await new Promise((r) => setTimeout(r, 300));
  shown.afterReload = { gate: await evaluate("document.getElementById('gate').open"),
    store: await evaluate("document.getElementById('store').value") };
} else if (scenario === 'unicodePassword') {
  // EXTRA: the passwords to try, each typed into the dialog of a freshly loaded page.
  shown.results = [];
  for (const password of JSON.parse(extra)) {
    await load(url);
    await until("document.getElementById('gate').open", 'the password dialog');
    await evaluate(`(() => { document.getElementById('pw').value = ${JSON.stringify(password)};
      document.getElementById('gateForm').requestSubmit(); return true; })()`);
    await askQuestion('Wie hoch ist die Miete?');
    await until(`(${answerDone}) || (document.getElementById('gate').open && document.getElementById('gateErr').textContent.length > 0)`,
      'an answer or the dialog again');
    const refused = await evaluate("document.getElementById('gate').open");
    shown.results.push({ password, answered: !refused,
      error: await evaluate("document.getElementById('gateErr').textContent"),
      answer: refused ? null : await lastAnswer() });
  }
  await shot();
} else if (scenario === 'stopped') {
  // The program ends while the answer streams.
  await load(url);
  await askQuestion('Wie hoch ist die Miete?');
  await until("document.querySelector('.msg.assistant .bubble > span') && document.querySelector('.msg.assistant .bubble > span').textContent.length > 0", 'the first words');
  await handshake('stop');
  await until(answerDone, 'the end of the answer');
  shown.answer = await lastAnswer();
  await shot();
} else if (scenario === 'noDone') {
  // A stream that ends without "[DONE]": the connection was lost on the way.
  await load(url);
  await evaluate(`(() => { const real = window.fetch; window.fetch = (address, options) => {
    if (!String(address).startsWith('/web/ask')) return real(address, options);
    const enc = new TextEncoder();
    const body = new ReadableStream({ start(c) {
      c.enqueue(enc.encode('data: {"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]}\\n\\n'));
      c.enqueue(enc.encode('data: {"choices":[{"index":0,"delta":{"content":"Die Miete betr\\u00e4gt"}}]}\\n\\n'));
      ${extra === 'broken' ? "setTimeout(() => c.error(new TypeError('network error')), 50);" : 'c.close();'} } });
    return Promise.resolve(new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } })); };
    return true; })()`);
  await askQuestion('Wie hoch ist die Miete?');
  await until(answerDone, 'the end of the answer');
  shown.answer = await lastAnswer();
} else if (scenario === 'refused') {
  // EXTRA: the status and the JSON body the question is refused with.
  await load(url);
  await evaluate(`(() => { const refusal = ${extra}; const real = window.fetch; window.fetch = (address, options) => {
    if (!String(address).startsWith('/web/ask')) return real(address, options);
    return Promise.resolve(new Response(JSON.stringify(refusal.body), { status: refusal.status,
      headers: { 'Content-Type': 'application/json' } })); };
    return true; })()`);
  await askQuestion('Wie hoch ist die Miete?');
  await until(answerDone, 'the end of the answer');
  shown.answer = await lastAnswer();
} else if (scenario === 'stopButton' || scenario === 'newChatMidAnswer') {
  // The reader leaves an answer while it streams: with Stop, or by starting a new conversation.
  await load(url);
  shown.stopBefore = await evaluate("!document.getElementById('stop').hidden");
  await askQuestion('Wie hoch ist die Miete?');
  await until("document.querySelector('.msg.assistant .bubble > span') && document.querySelector('.msg.assistant .bubble > span').textContent.length > 0", 'the first words');
  shown.stopDuring = await evaluate("!document.getElementById('stop').hidden");
  shown.stopName = await evaluate("document.getElementById('stop').textContent");
  await evaluate(`document.getElementById(${JSON.stringify(scenario === 'stopButton' ? 'stop' : 'newChat')}).click()`);
  await until("!document.getElementById('send').disabled && document.getElementById('stop').hidden", 'the page ready again');
  shown.stopAfter = await evaluate("!document.getElementById('stop').hidden");
  shown.messages = await evaluate("document.querySelectorAll('.msg').length");
  shown.answering = await evaluate("!!document.getElementById('note')");
  shown.answer = await lastAnswer();
  await shot();
} else if (scenario === 'answer') {
  await load(url);
  await askQuestion('Wie hoch ist die Miete?');
  await until(answerDone, 'the end of the answer');
  shown.answer = await lastAnswer();
  await shot();
} else if (scenario === 'viewer') {
  // EXTRA: the id of a document whose file is gone.
  await load(url);
  await evaluate(`openSource({ docId: ${JSON.stringify(extra)}, document: 'gone.pdf', page: 1 })`);
  await until("document.getElementById('view').open && document.getElementById('viewBody').textContent !== T.loading", 'the viewer');
  shown.viewer = await evaluate("document.getElementById('viewBody').textContent");
  await evaluate("document.getElementById('viewDown').click()");
  await until("document.getElementById('viewNote').textContent !== ''", 'the download failing');
  shown.download = await evaluate("document.getElementById('viewNote').textContent");
  let kept = true;
  for (let i = 0; i < 5; ++i) { await key('Tab'); kept = kept && await inside('view'); }
  shown.focusKept = kept;
  const box = await evaluate(`(() => { const p = document.getElementById('view').getBoundingClientRect();
    const c = document.getElementById('viewClose').getBoundingClientRect();
    return { panel: [p.left, p.right], close: [c.left, c.right], viewport: document.documentElement.clientWidth }; })()`);
  shown.closeInside = box.close[0] >= box.panel[0] - 0.5 && box.close[1] <= box.panel[1] + 0.5 && box.panel[1] <= box.viewport + 0.5;
  shown.box = box;
  await shot();
  await key('Escape');
  await until("!document.getElementById('view').open", 'Esc closing the viewer');
} else if (scenario === 'axe') {
  // The accessibility check in light and dark mode, with an answer, the viewer and the dialog.
  const axe = readFileSync(extra, 'utf8');
  await load(url);
  await evaluate(axe + '\n;true');
  const run = async (context) => evaluate(`(async () => {
    const r = await axe.run(${context}, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact,
      nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ' ' + n.failureSummary) })); })()`);
  const findings = {};
  findings['before a question'] = await run('document');
  // While the answer streams the thread says it is busy, and the page announces it.
  await askQuestion('Wie hoch ist die Miete?');
  await until("document.querySelector('.msg.assistant .bubble > span') && document.querySelector('.msg.assistant .bubble > span').textContent.length > 0", 'the first words');
  shown.busy = { thread: await evaluate("document.getElementById('thread').getAttribute('aria-busy')"),
    live: await evaluate("document.getElementById('live').textContent") };
  findings['while answering'] = await run('document');
  await until(answerDone, 'the end of the answer');
  shown.busyAfter = await evaluate("document.getElementById('thread').getAttribute('aria-busy')");
  for (const scheme of ['light', 'dark']) {
    await page('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
    findings[scheme + ' page'] = await run('document');
    await evaluate("(() => { const s = document.querySelector('.src button'); if (s) s.click(); return true; })()");
    await until("document.getElementById('view').open && document.getElementById('viewBody').textContent !== T.loading", 'the viewer');
    findings[scheme + ' viewer'] = await run('document');
    await key('Escape');
    await until("!document.getElementById('view').open", 'Esc closing the viewer');
    await evaluate('gate(true, true)');
    findings[scheme + ' password dialog'] = await run('document');
    await key('Escape');
    await until("!document.getElementById('gate').open", 'Esc closing the dialog');
  }
  shown.findings = findings;
  await shot();
} else {
  fail('unknown scenario ' + scenario);
}
console.log(JSON.stringify(shown));
finished = true;
await Promise.race([send('Browser.close').catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
browser.kill('SIGKILL');
process.exit(0);
