// The web view in a real browser (Debian's chromium, headless, driven by
// playwright-core): the page shows the figure, follows datagrams, sends its
// sliders back (into the desktop viewer too), reconnects, keeps a page
// without the token from moving anything, matches the library's bones; the
// server shrugs off garbage, huge messages, foreign origins and floods.
//   node web_e2e.mjs  (settings in the environment: see web_e2e.sh)
import { createRequire } from 'node:module';
import { spawn, execFileSync } from 'node:child_process';
import net from 'node:net';
import crypto from 'node:crypto';

const env = process.env;
const require = createRequire(`${env.NODE_FOLDER}/x.js`);
const { chromium } = require('playwright-core');

const fail = (message) => {
  console.log(`FAILED: ${message}`);
  process.exit(1);
};
const check = (ok, message) => {
  if (!ok) fail(message);
  console.log(`ok: ${message}`);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const send = (port, ...pairs) => execFileSync(env.DOLLMOTOR, ['--port', String(port), ...pairs.map(String)]);
const stats = async (base) => (await fetch(`${base}/stats.json`)).json();
// /stats.json is made at most once a second: asks until `ok` holds (3 s at most).
const statsUntil = async (base, ok) => {
  let last = null;
  for (let i = 0; i < 30; ++i) {
    last = await stats(base);
    if (ok(last)) return last;
    await sleep(100);
  }
  return last;
};

const browser = await chromium.launch({
  executablePath: env.CHROMIUM,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-sandbox'],
});
const open = async (url) => {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(url);
  await page.waitForFunction(() => window.quillo?.modelLoaded && window.quillo.shownSeq > 0, null, { timeout: 30000 });
  return page;
};
const shownAfter = (page, seq) =>
  page.waitForFunction((s) => window.quillo.shownSeq > s, seq, { timeout: 10000 });
// Pixels of the view (left of the panel) that are not the background.
// Read in an animation frame after the page's own, while its drawing is
// still in the buffer.
const figurePixels = async (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const canvas = document.querySelector('#view canvas');
    const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
    const pixels = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
    gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    let count = 0;
    for (let i = 0; i < pixels.length; i += 4) if (!(pixels[i] < 8 && pixels[i + 1] < 8 && pixels[i + 2] > 247)) ++count;
    resolve({ count, hash: Array.from(pixels.filter((_, i) => i % 97 === 0)).join(',') });
  })));

// ---- dollweb: the figure, a datagram, the library's bones
const web = `http://127.0.0.1:${env.WEB_PORT}`;
const page = await open(`${web}/`);
const before = await figurePixels(page);
check(before.count > 2000, `the page shows the figure (${before.count} pixels of it)`);
await page.screenshot({ path: `${env.WORK}/web.png` });

let seq = await page.evaluate(() => window.quillo.shownSeq);
send(env.UDP_PORT, 12, 200, 19, 40);
await shownAfter(page, seq);
await sleep(300);
const after = await figurePixels(page);
check(after.hash !== before.hash, 'a datagram moves the figure in the page');

// The page's bone origins (world) against the library's for the same messages.
const bones = JSON.parse(execFileSync(env.SMDTOOL, ['bones', env.DOLL_SMD, '--motor', '12=200', '--motor', '19=40']));
const world = await page.evaluate(() => window.quillo.worldMatrices());
const numbers = bones.bones.map((b) => b.number).sort((a, b) => a - b);
let worst = 0;
for (const bone of bones.bones) {
  const m = world[numbers.indexOf(bone.number)];
  const [x, y, z] = bone.origin;  // ours: +Z up; the page's: +Y up
  worst = Math.max(worst, Math.abs(m[12] - x), Math.abs(m[13] - z), Math.abs(m[14] + y));
}
check(worst < 0.01, `the page's bones are the library's (largest difference ${worst.toFixed(5)} model units)`);

// A reload reconnects; so does a page whose server restarts.
await page.reload();
await page.waitForFunction(() => window.quillo?.modelLoaded && window.quillo.shownSeq > 0, null, { timeout: 30000 });
check(true, 'a reload reconnects');

// ---- quillo --web: a slider in one page moves the doll in the window and in another page
const viewer = `http://127.0.0.1:${env.VIEWER_WEB_PORT}`;
const one = await open(`${viewer}/`);
const two = await open(`${viewer}/`);
check(await one.evaluate(() => document.querySelector('input[data-motor="12"]') !== null), 'the panel lists the motors');
seq = await two.evaluate(() => window.quillo.shownSeq);
await one.evaluate(() => {
  const slider = document.querySelector('input[data-motor="12"]');
  slider.value = 40;
  slider.dispatchEvent(new Event('input'));
});
await shownAfter(two, seq);
await two.waitForFunction(() => document.querySelector('input[data-motor="12"]').value === '40', null, { timeout: 5000 });
check(true, 'a slider drag reaches the viewer and a second page sees it');

// A slider dragged with the mouse follows the link again once let go.
{
  const box = await page.evaluate(() => {
    const r = document.querySelector('input[data-motor="12"]').getBoundingClientRect();
    return { x: r.left, y: r.top + r.height / 2, width: r.width };
  });
  const sentBefore = await page.evaluate(() => window.quillo.motorsSent);
  await page.mouse.move(box.x + box.width * 0.5, box.y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.95, box.y, { steps: 5 });
  await page.mouse.up();
  check((await page.evaluate(() => window.quillo.motorsSent)) > sentBefore, 'a mouse drag along a slider sends its motor');
  send(env.UDP_PORT, 12, 33);
  await page.waitForFunction(() => document.querySelector('input[data-motor="12"]').value === '33', null, { timeout: 5000 });
  check(true, 'after a drag, a motor message moves that slider too');
}

// ---- a page without the token watches only (dollweb on a non-loopback address)
const guarded = `http://${env.GUARDED_ADDRESS}:${env.GUARDED_PORT}`;
const watcher = await open(`${guarded}/`);
check(!(await watcher.evaluate(() => document.querySelector('input[data-motor="12"]').disabled === false)),
      'without the token the sliders are off');
await watcher.evaluate(() => {
  const slider = document.querySelector('input[data-motor="12"]');
  slider.disabled = false;  // as a page that tries anyway
  slider.value = 10;
  slider.dispatchEvent(new Event('input'));
});
await watcher.waitForFunction(() => window.quillo.errors.length > 0, null, { timeout: 5000 });
check((await statsUntil(guarded, (s) => s.counts.controlRefused >= 1)).counts.controlRefused >= 1,
      'a page without the token cannot move a motor');
// A wrong token: watching, and told so.
const wrong = await open(`${guarded}/?token=0123`);
check(await wrong.evaluate(() => document.querySelector('input[data-motor="12"]').disabled), 'a wrong token watches only');
await wrong.waitForFunction(() => document.getElementById('status').textContent.includes('token was not accepted'), null,
                            { timeout: 5000 });
check(true, 'a wrong token is said in the status line');
check(await wrong.evaluate(() => document.body.classList.contains('folded')), "a watcher's panel is folded away");
await wrong.close();
const controller = await open(`${guarded}/?token=${env.GUARDED_TOKEN}`);
check(await controller.evaluate(() => document.querySelector('input[data-motor="12"]').disabled === false),
      'with the token it can');

// ---- a phone: touch, a narrow screen (the pages of the viewer and the
// guarded server closed first: software WebGL shares two cores)
for (const p of [one, two, watcher, controller]) await p.context().close();
{
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true,
                                             deviceScaleFactor: 1 });
  const phone = await context.newPage();
  await phone.goto(`${web}/`);
  await phone.waitForFunction(() => window.quillo?.modelLoaded && window.quillo.shownSeq > 0, null, { timeout: 30000 });
  const cdp = await context.newCDPSession(phone);
  const swipe = async (from, to) => {
    const steps = 10;
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: from.x, y: from.y }] });
    for (let i = 1; i <= steps; ++i) {
      const x = from.x + ((to.x - from.x) * i) / steps, y = from.y + ((to.y - from.y) * i) / steps;
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x, y }] });
      await sleep(16);
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await sleep(300);
  };
  const row = await phone.evaluate(() => {
    const rows = [...document.querySelectorAll('#rows .row')];
    const input = rows[2].querySelector('input');
    const r = input.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, height: rows[2].getBoundingClientRect().height,
             motor: Number(input.dataset.motor) };
  });
  check(row.height >= 44, `rows are touch targets on a touch screen (${row.height} px)`);
  const before = await phone.evaluate(() => ({ sent: window.quillo.motorsSent, top: document.getElementById('rows').scrollTop }));
  await swipe({ x: row.x, y: row.y }, { x: row.x + 6, y: row.y - 200 });
  const after = await phone.evaluate(() => ({ sent: window.quillo.motorsSent, top: document.getElementById('rows').scrollTop }));
  check(after.sent === before.sent, 'a swipe up that starts on a slider moves no motor');
  check(after.top > before.top, `... and scrolls the panel (${before.top} -> ${after.top} px)`);
  const across = await phone.evaluate(() => {
    const box = document.getElementById('rows').getBoundingClientRect();
    const input = [...document.querySelectorAll('#rows input')].find((i) => i.getBoundingClientRect().top >= box.top);
    const r = input.getBoundingClientRect();
    return { x: r.left + 10, y: r.top + r.height / 2 };
  });
  await swipe(across, { x: across.x + 120, y: across.y + 4 });
  check((await phone.evaluate(() => window.quillo.motorsSent)) > after.sent, 'a drag along a slider moves its motor');
  await phone.waitForFunction(() => (document.getElementById('status').textContent.includes('viewer')), null, { timeout: 5000 });
  const status = await phone.evaluate(() => {
    const s = document.getElementById('status');
    return { fits: s.scrollWidth <= s.clientWidth, height: s.getBoundingClientRect().height, text: s.textContent };
  });
  check(status.fits && status.height <= 28, `the status line fits a phone: '${status.text}'`);
  await phone.screenshot({ path: `${env.WORK}/phone.png` });
  await context.close();
}

// ---- hostile input: each refused and counted; the first page never notices
// Sends `bytes`; the answer, and whether the server closed the connection
// within `wait` milliseconds.
// With `then`, those bytes go once the server answered (as a WebSocket
// client sends frames only after the handshake's 101).
const exchange = (port, bytes, wait = 2000, then = null) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    socket.on('connect', () => socket.write(bytes));
    socket.on('data', (d) => {
      answer += d.toString('latin1');
      if (then && answer.includes('\r\n\r\n')) {
        socket.write(then);
        then = null;
      }
    });
    socket.on('error', () => resolve({ answer, closed: true }));
    socket.on('close', () => resolve({ answer, closed: true }));
    setTimeout(() => {
      socket.destroy();
      resolve({ answer, closed: false });
    }, wait);
  });
const raw = async (port, bytes) => (await exchange(port, bytes)).answer;
const key = crypto.randomBytes(16).toString('base64');
const upgrade = (origin) =>
  `GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${env.WEB_PORT}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
  `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n${origin ? `Origin: ${origin}\r\n` : ''}\r\n`;
const masked = (opcode, payload) => {
  const mask = crypto.randomBytes(4);
  const header = payload.length < 126 ? Buffer.from([0x80 | opcode, 0x80 | payload.length])
                                      : Buffer.from([0x80 | opcode, 0x80 | 126, payload.length >> 8, payload.length & 255]);
  const body = Buffer.from(payload).map((b, i) => b ^ mask[i % 4]);
  return Buffer.concat([header, mask, body]);
};
check((await raw(env.WEB_PORT, 'GARBAGE\r\n\r\n')).startsWith('HTTP/1.1 400'), 'a request that does not parse: 400');
check((await raw(env.WEB_PORT, `GET / HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(10000)}\r\n\r\n`)).startsWith('HTTP/1.1 400'),
      'a header above 8 KiB: 400');
check((await raw(env.WEB_PORT, upgrade('http://evil.example'))).startsWith('HTTP/1.1 403'),
      'a WebSocket from another origin: 403');
check((await raw(env.WEB_PORT, upgrade(`http://attacker.example:${env.WEB_PORT}`)
                 .replace(`Host: 127.0.0.1:${env.WEB_PORT}`, `Host: attacker.example:${env.WEB_PORT}`)))
        .startsWith('HTTP/1.1 403'),
      'a WebSocket for another name pointed here (DNS rebinding): 403');
{
  const first = await fetch(`${web}/three/three.core.js`, { headers: { 'Accept-Encoding': 'gzip' } });
  check(first.headers.get('content-encoding') === 'gzip', 'three.js is sent compressed');
  const again = await fetch(`${web}/three/three.core.js`,
                            { headers: { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.get('etag') } });
  check(again.status === 304, 'a reload of it is answered 304');
}
// After the handshake (101), the server closes: the connection, or with a
// close frame carrying `code` where one is given.
const closes = async (frame, code) => {
  const { answer, closed } = await exchange(env.WEB_PORT, Buffer.from(upgrade()), 3000, frame);
  // The server's frames after the handshake, to its close frame's code.
  let said = null;
  for (let at = answer.indexOf('\r\n\r\n') + 4; at > 3 && at + 1 < answer.length;) {
    const opcode = answer.charCodeAt(at) & 15;
    let length = answer.charCodeAt(at + 1) & 127, start = at + 2;
    if (length === 126) [length, start] = [answer.charCodeAt(at + 2) * 256 + answer.charCodeAt(at + 3), at + 4];
    if (opcode === 8 && length >= 2) said = answer.charCodeAt(start) * 256 + answer.charCodeAt(start + 1);
    at = start + length;
  }
  // (A close frame starts the closing handshake: the socket itself closes when
  // the client answers, or when the handshake times out.)
  return answer.startsWith('HTTP/1.1 101') && (code === undefined ? closed || said !== null : said === code);
};
check(await closes(Buffer.from([0xf1, 0x80, 1, 2, 3, 4])), "a frame with reserved bits set: the socket is closed");
check(await closes(masked(1, 'x'.repeat(8000)), 1009), 'a message above 4 KiB: closed (1009)');
check(await closes(masked(1, '{"type":"launch"}'), 1003), 'a message that is not one of ours: closed (1003)');
// A flood of connections that say nothing, while the figure keeps moving.
const flood = [];
for (let i = 0; i < 120; ++i) flood.push(net.connect(Number(env.WEB_PORT), '127.0.0.1').on('error', () => {}));
await sleep(1000);
seq = await page.evaluate(() => window.quillo.shownSeq);
send(env.UDP_PORT, 12, 60);
await shownAfter(page, seq);
check(true, 'during a flood of 120 silent connections the page still follows');
for (const socket of flood) socket.destroy();
await sleep(300);
// (More than an address's share: its connection that made the least
// progress gave way to each newcomer.)
const counts = (await statsUntil(web, (s) => s.counts.evicted >= 100)).counts;
console.log(`refused and counted: ${JSON.stringify(counts)}`);
check(counts.badRequests >= 2 && counts.originRefused >= 1 && counts.badMessages >= 2 && counts.evicted >= 100,
      'everything refused is counted');
check(await page.evaluate(() => window.quillo.connected), 'the first page is still connected');

// ---- a server that restarts: the page comes back by itself
const restart = `http://127.0.0.1:${env.RESTART_PORT}`;
const start = () => spawn(env.DOLLWEB, ['--port', env.RESTART_UDP, '--listen', `127.0.0.1:${env.RESTART_PORT}`], { stdio: 'ignore' });
// Until the server answers (a loaded machine starts it slowly).
const answering = async () => {
  for (let i = 0; i < 150; ++i) {
    try {
      if ((await fetch(`${restart}/favicon.ico`)).status === 204) return;
    } catch {}
    await sleep(100);
  }
  fail('the restarted server did not answer within 15 s');
};
let server = start();
await answering();
const patient = await open(`${restart}/`);
server.kill();
await patient.waitForFunction(() => !document.getElementById('status').textContent.startsWith('connected'), null, { timeout: 5000 });
server = start();
await answering();  // a loaded machine starts it slowly; the page retries meanwhile
await patient.waitForFunction(() => window.quillo.hellos >= 2, null, { timeout: 20000 });
check(true, 'after the server restarts the page reconnects by itself');
const firstModel = await patient.evaluate(() => window.quillo.model);
const firstNodes = await patient.evaluate(() => window.quillo.worldMatrices().length);
server.kill();
await patient.waitForFunction(() => !document.getElementById('status').textContent.startsWith('connected'), null, { timeout: 5000 });
server = spawn(env.DOLLWEB, ['--port', env.RESTART_UDP, '--listen', `127.0.0.1:${env.RESTART_PORT}`, '--model', env.OTHER_MODEL],
               { stdio: 'ignore' });
await patient.waitForFunction((m) => window.quillo.hellos >= 3 && window.quillo.modelLoaded && window.quillo.model !== m,
                              firstModel, { timeout: 20000 });
const shownNodes = await patient.evaluate(() => window.quillo.worldMatrices().length);
check(shownNodes !== firstNodes,
      `a server restarted with another model: the page loads it (${firstNodes} nodes before, ${shownNodes} now)`);
server.kill();

await browser.close();
console.log('web end-to-end: passed');
