// The web view under attack: each thing an outsider could send dollweb, run
// while a watching page (a WebSocket client of this script's, answering
// pings and reporting what it showed, as the page does) counts the poses it
// receives under dollmotor --demo. Fails when the watcher drops below
// MIN_POSES a second during an attack, or when after it the server's slots,
// memory or CPU do not come back. Prints a table (bench/ quotes it).
// Every loop here is bounded in count and time; everything goes to loopback.
//   node web_attacks.mjs  (settings in the environment: see web_attacks.sh)
import net from 'node:net';
import dgram from 'node:dgram';
import crypto from 'node:crypto';
import fs from 'node:fs';

const env = process.env;
const host = env.WEB_ADDRESS, port = Number(env.WEB_PORT), udpPort = Number(env.UDP_PORT);
const serverPid = Number(env.SERVER_PID), token = env.TOKEN;
const minPoses = Number(env.MIN_POSES ?? 40), seconds = Number(env.ATTACK_SECONDS ?? 2.5);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const failures = [];
const rows = [];

// ---- the server as the system sees it
const ticks = () => {
  const fields = fs.readFileSync(`/proc/${serverPid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime + stime, in clock ticks (100 a second)
};
const rssKb = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${serverPid}/status`, 'utf8'))[1]);
const cpuOver = async (ms) => {
  const t0 = ticks(), w0 = Date.now();
  await sleep(ms);
  return ((ticks() - t0) / 100) / ((Date.now() - w0) / 1000) * 100;
};
const stats = async () => (await fetch(`http://${host}:${port}/stats.json`)).json();

// ---- a minimal WebSocket client (RFC 6455: masked frames out, plain in)
function frame(opcode, payload) {
  const body = Buffer.from(payload);
  const mask = crypto.randomBytes(4);
  let header;
  if (body.length < 126) header = Buffer.from([0x80 | opcode, 0x80 | body.length]);
  else if (body.length < 65536) header = Buffer.from([0x80 | opcode, 0x80 | 126, body.length >> 8, body.length & 255]);
  else {
    header = Buffer.alloc(10);
    header[0] = 0x80 | opcode;
    header[1] = 0x80 | 127;
    header.writeBigUInt64BE(BigInt(body.length), 2);
  }
  for (let i = 0; i < body.length; ++i) body[i] ^= mask[i % 4];
  return Buffer.concat([header, mask, body]);
}

class Client {
  // Opens /ws`query` from `from` (a loopback address); resolves with the
  // client once the server answered (status 101 or a refusal), or gave up
  // after `timeout` ms (status 0).
  static open(query = '', { from = '127.0.0.1', headers = {}, timeout = 0 } = {}) {
    return new Promise((resolve) => {
      const c = new Client();
      c.socket = net.connect({ port, host, localAddress: from });
      if (timeout > 0) setTimeout(() => { if (c.status === 0) c.socket.destroy(); }, timeout);
      c.socket.on('error', () => {});
      c.socket.on('close', () => {
        c.closed = true;
        resolve(c);
      });
      c.socket.on('connect', () => {
        const extra = Object.entries({ Host: `${host}:${port}`, Origin: `http://${host}:${port}`, ...headers })
          .map(([k, v]) => `${k}: ${v}\r\n`).join('');
        c.socket.write(`GET /ws${query} HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
                       `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n${extra}\r\n`);
      });
      c.socket.on('data', (data) => {
        c.buffer = Buffer.concat([c.buffer, data]);
        if (c.status === 0) {
          const end = c.buffer.indexOf('\r\n\r\n');
          if (end < 0) return;
          c.status = Number(c.buffer.subarray(9, 12).toString());
          c.buffer = c.buffer.subarray(end + 4);
          resolve(c);
        }
        c.frames();
      });
    });
  }
  constructor() {
    this.buffer = Buffer.alloc(0);
    this.status = 0;
    this.closed = false;
    this.poses = 0;
    this.bytes = 0;
    this.first = null;  // the first pose message's text
    this.messages = [];
    this.report = false;  // answer poses with "shown", as the page does
  }
  frames() {
    for (;;) {
      if (this.buffer.length < 2) return;
      const opcode = this.buffer[0] & 15;
      let length = this.buffer[1] & 127, at = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return;
        length = Number(this.buffer.readBigUInt64BE(2));
        at = 10;
      }
      if (this.buffer.length < at + length) return;
      const payload = this.buffer.subarray(at, at + length);
      this.buffer = this.buffer.subarray(at + length);
      if (opcode === 9) this.socket.write(frame(10, payload));  // ping: pong
      if (opcode !== 1) continue;
      const text = payload.toString();
      this.bytes += text.length;
      if (text.startsWith('{"type":"pose"')) {
        ++this.poses;
        if (this.first === null) this.first = text;
        if (this.report) this.send({ type: 'shown', seq: JSON.parse(text).seq });
      } else {
        this.messages.push(JSON.parse(text));
      }
    }
  }
  send(message) {
    if (!this.closed) this.socket.write(frame(1, typeof message === 'string' ? message : JSON.stringify(message)));
  }
  close() {
    this.socket.destroy();
  }
}

// Raw HTTP: sends `bytes`; resolves with what came back by `wait` ms.
const exchange = (bytes, { from = '127.0.0.1', wait = 1000 } = {}) =>
  new Promise((resolve) => {
    const socket = net.connect({ port, host, localAddress: from });
    let answer = '';
    socket.on('connect', () => socket.write(bytes));
    socket.on('data', (d) => { answer += d.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', () => resolve(answer));
    setTimeout(() => { socket.destroy(); resolve(answer); }, wait);
  });

// A page's loading, as a new page (or a reconnection) does it: the page
// itself and its stream. True when both were served.
const newPage = async (from = '127.0.0.1') => {
  const page = await exchange(`GET / HTTP/1.1\r\nHost: ${host}:${port}\r\nConnection: close\r\n\r\n`, { from });
  const client = await Client.open('', { from });
  const ok = page.startsWith('HTTP/1.1 200') && client.status === 101;
  client.close();
  return ok;
};

// ---- the watcher, and one attack at a time beside it
const watcher = await Client.open();
watcher.report = true;
if (watcher.status !== 101) {
  console.log(`FAILED: the watcher was not let in (${watcher.status})`);
  process.exit(1);
}
await sleep(1500);  // the demo under way
const baseline = { rss: rssKb(), cpu: await cpuOver(2000) };
const baseStats = await stats();
console.log(`baseline: server CPU ${baseline.cpu.toFixed(1)} %, RSS ${(baseline.rss / 1024).toFixed(1)} MB, ` +
            `clients ${baseStats.clients}, connections ${baseStats.connections}`);

async function attack(name, run, { after = null } = {}) {
  const posesBefore = watcher.poses;
  const t0 = Date.now(), c0 = ticks();
  let note = '', threw = null;
  try {
    note = (await run()) ?? '';
  } catch (e) {
    threw = e.message;  // what the attack found wrong (the server's answers), a failure
  }
  const elapsed = (Date.now() - t0) / 1000;
  const rate = (watcher.poses - posesBefore) / elapsed;
  const cpu = ((ticks() - c0) / 100) / elapsed * 100;
  // Recovery: the attack's connections gone, the slots free again.
  let s = null;
  for (let i = 0; i < 80; ++i) {
    s = await stats();
    if (s.clients <= baseStats.clients && s.connections <= baseStats.connections + 1) break;
    await sleep(100);
  }
  await sleep(700);
  const cpuAfter = await cpuOver(1000);
  const rss = rssKb();
  const slotsBack = s.clients <= baseStats.clients && s.connections <= baseStats.connections + 1;
  const rssBack = rss <= baseline.rss * 1.1 + 2048;
  const cpuBack = cpuAfter <= baseline.cpu * 1.5 + 5;
  const extra = after ? await after() : null;
  rows.push({ name, rate, cpu, cpuAfter, rss, note });
  const problems = [];
  if (threw !== null) problems.push(threw);
  if (rate < minPoses) problems.push(`the watcher got ${rate.toFixed(1)} poses a second (at least ${minPoses})`);
  if (!slotsBack) problems.push(`slots did not come back (clients ${s.clients}, connections ${s.connections})`);
  if (!rssBack) problems.push(`memory did not come back (${(baseline.rss / 1024).toFixed(1)} -> ${(rss / 1024).toFixed(1)} MB)`);
  if (!cpuBack) problems.push(`CPU did not come back (${baseline.cpu.toFixed(1)} % -> ${cpuAfter.toFixed(1)} %)`);
  if (extra) problems.push(extra);
  if (watcher.closed) problems.push('the watcher was disconnected');
  console.log(`${problems.length ? 'FAILED' : 'ok'}: ${name}: watcher ${rate.toFixed(1)} poses/s, server CPU ${cpu.toFixed(0)} % ` +
              `during, ${cpuAfter.toFixed(1)} % after, RSS ${(rss / 1024).toFixed(1)} MB${note ? `; ${note}` : ''}`);
  for (const p of problems) {
    console.log(`  ${p}`);
    failures.push(`${name}: ${p}`);
  }
}
const until = (ms) => { const end = Date.now() + ms; return () => Date.now() < end; };
// For `seconds`, every `pause` ms: `tick()`, then a new page from `from`;
// fails unless every one opened.
const pagesMeanwhile = async (what, { from = '127.0.0.1', pause = 1000, tick = () => {} } = {}) => {
  const more = until(seconds * 1000);
  let opened = 0, tries = 0;
  while (more()) {
    tick();
    ++tries;
    if (await newPage(from)) ++opened;
    await sleep(pause);
  }
  if (opened < tries) throw new Error(`${what} opened ${opened} of ${tries} times`);
  return `${what} opened ${opened} of ${tries} times meanwhile`;
};

await attack('refused messages (lock-out)', async () => {
  let refused = 0;
  for (const message of ['{"type":"launch"}', '{"type":"motor","motor":99999,"position":1}',
                         '{"type":"motor","motor":3,"position":"abc"}', 'x'.repeat(5000)]) {
    for (let i = 0; i < 10; ++i) {
      const c = await Client.open(`?token=${token}`, { from: '127.0.0.4' });
      if (c.status === 101) c.send(message);
      await sleep(20);
      if (c.status === 101) ++refused;
    }
  }
  await sleep(500);
  return `${refused} sockets refused by a close`;
}, { after: async () => ((await newPage()) ? null : 'a new page could not open after the refusals') });

await attack('unknown motors by datagram (100,000 motors)', async () => {
  const udp = dgram.createSocket('udp4');
  const start = Date.now();
  for (let m = 1000; m < 101000; ++m) {
    const d = Buffer.alloc(8);
    d.writeUInt32LE(m, 0);
    d.writeInt32LE(127, 4);
    udp.send(d, udpPort, '127.0.0.1');
    if (m % 500 === 0) await sleep(10);
  }
  await sleep(Math.max(0, seconds * 1000 - (Date.now() - start)));
  udp.close();
}, {
  after: async () => {
    const c = await Client.open();
    for (let i = 0; i < 50 && c.first === null; ++i) await sleep(20);
    c.close();
    return c.first !== null && c.first.length < 8000 ? null : `a new page's first pose is ${c.first?.length} bytes`;
  },
});

await attack('unknown motors by WebSocket (65,536 messages)', async () => {
  const c = await Client.open(`?token=${token}`, { from: '127.0.0.5' });
  for (let m = 0; m < 65536; ++m) c.send({ type: 'motor', motor: m, position: 1 });
  await sleep(seconds * 1000);
  c.close();
  return 'read at 200 messages a second; the rest dropped with the socket';
});

await attack('/stats.json in a loop on 4 kept-alive connections', async () => {
  const more = until(seconds * 1000);
  let answered = 0;
  await Promise.all([0, 1, 2, 3].map(async () => {
    const socket = net.connect({ port, host, localAddress: '127.0.0.6' });
    socket.on('error', () => {});
    await new Promise((r) => socket.on('connect', r));
    let pending = 0;
    socket.on('data', (d) => { pending -= (d.toString('latin1').match(/HTTP\/1\.1 200/g) ?? []).length; });
    while (more() && !socket.destroyed) {
      while (pending < 4) {
        socket.write(`GET /stats.json HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`);
        ++pending;
        ++answered;
      }
      await sleep(1);
    }
    socket.destroy();
  }));
  return `${answered} requests`;
});

await attack('kept-alive slowloris (68 connections, a byte a second)', async () => {
  const sockets = [];
  for (let i = 0; i < 68; ++i) {
    const s = net.connect({ port, host, localAddress: '127.0.0.7' });
    s.on('error', () => {});
    s.on('connect', () => s.write(`GET /favicon.ico HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\nG`));
    sockets.push(s);
  }
  try {
    return await pagesMeanwhile('new pages', { tick: () => { for (const s of sockets) if (!s.destroyed) s.write('E'); } });
  } finally {
    for (const s of sockets) s.destroy();
  }
});

await attack('watchers fill the slots', async () => {
  const watchers = [];
  for (let i = 0; i < 20; ++i) watchers.push(await Client.open('', { from: '127.0.0.8' }));
  const controller = await Client.open(`?token=${token}`);
  await sleep(seconds * 500);
  const inside = watchers.filter((w) => w.status === 101).length;
  for (const w of watchers) w.close();
  controller.close();
  if (controller.status !== 101) throw new Error(`the page with the token got ${controller.status}`);
  return `${inside} watchers let in, the page with the token too`;
});

await attack('"shown" reports for an old pose as fast as possible', async () => {
  const c = await Client.open('', { from: '127.0.0.9' });
  const more = until(seconds * 1000);
  // Made once: this process's own work must not slow its watcher.
  const burst = Buffer.concat(Array(200).fill(frame(1, '{"type":"shown","seq":1}')));
  let sent = 0;
  while (more()) {
    if (!c.closed) c.socket.write(burst);
    sent += 200;
    await sleep(2);
  }
  c.close();
  const s = await stats();
  if (s.latency.p50 > 100) throw new Error(`latency p50 ${s.latency.p50} ms`);
  return `${sent} reports sent; latency p50 ${s.latency.p50.toFixed(1)} ms, p99 ${s.latency.p99.toFixed(1)} ms`;
});

await attack('a page opened long after the last datagram', async () => {
  // (The demo keeps sending here: what is checked is that a new page's
  // first pose does not count the time since its message.)
  const pages = [];
  for (let i = 0; i < 10; ++i) {
    const c = await Client.open('', { from: '127.0.0.10' });
    c.report = true;
    pages.push(c);
  }
  await sleep(seconds * 500);
  for (const c of pages) c.close();
  const s = await stats();
  if (s.latency.p99 > 200) throw new Error(`latency p99 ${s.latency.p99} ms`);
  return `latency p99 ${s.latency.p99.toFixed(1)} ms`;
});

await attack('a flood of silent connections (200)', async () => {
  const sockets = [];
  for (let i = 0; i < 200; ++i) {
    const s = net.connect({ port, host, localAddress: `127.0.1.${1 + (i % 50)}` });
    s.on('error', () => {});
    sockets.push(s);
  }
  await sleep(seconds * 1000);
  const ok = await newPage();
  for (const s of sockets) s.destroy();
  if (!ok) throw new Error('a new page could not open during the flood');
  return 'a new page opened during it';
});

await attack('another name pointed here (DNS rebinding)', async () => {
  const c = await Client.open(`?token=${token}`, {
    headers: { Host: `attacker.example:${port}`, Origin: `http://attacker.example:${port}` },
  });
  c.close();
  await sleep(1000);  // (the watcher's rate over a second)
  if (c.status !== 403) throw new Error(`answered ${c.status}`);
  return 'refused with 403';
});

await attack('stuck readers of the largest file (128 connections)', async () => {
  // Each asks for three.core.js (1.4 MB, uncompressed) and reads nothing.
  const sockets = [];
  for (let i = 0; i < 128; ++i) {
    const s = net.connect({ port, host, localAddress: `127.0.2.${1 + (i % 8)}` });
    s.on('error', () => {});
    s.on('connect', () => {
      s.write(`GET /three/three.core.js HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`);
      s.pause();
    });
    sockets.push(s);
  }
  await sleep(1000);
  try {
    return await pagesMeanwhile('new pages', { pause: 500 });
  } finally {
    for (const s of sockets) s.destroy();
  }
});

await attack('trickling connections fill the local address (16 from 127.0.0.1)', async () => {
  const sockets = [];
  for (let i = 0; i < 16; ++i) {
    const s = net.connect({ port, host, localAddress: '127.0.0.1' });
    s.on('error', () => {});
    s.on('connect', () => s.write('G'));
    sockets.push(s);
  }
  await sleep(300);
  try {
    return await pagesMeanwhile('the local page', {
      pause: 400, tick: () => { for (const s of sockets) if (!s.destroyed) s.write('E'); },
    });
  } finally {
    for (const s of sockets) s.destroy();
  }
});

await attack('one address takes every WebSocket (16 from 127.0.0.11)', async () => {
  const held = [];
  for (let i = 0; i < 16; ++i) held.push(await Client.open('', { from: '127.0.0.11' }));
  const inside = held.filter((c) => c.status === 101).length;
  await sleep(seconds * 250);
  const ok = await newPage('127.0.0.12');
  await sleep(seconds * 250);
  for (const c of held) c.close();
  if (!ok) throw new Error(`a page of another address could not open (${inside} held)`);
  return `${inside} let in; a page of another address opened`;
});

await attack('requests read differently by proxies, and bad close codes', async () => {
  const requests = [
    `GET / HTTP/1.1\r\nHost: ${host}:${port}\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\n`,
    `GET / HTTP/1.1\r\nHost: ${host}:${port}\r\nX-A: a\r\n folded\r\nConnection: close\r\n\r\n`,
    `GET / HTTP/1.1\r\nHost: ${host}:${port}\r\nHost: attacker.example\r\nConnection: close\r\n\r\n`,
    `GET /ws HTTP/1.1\r\nHost: ${host}:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      'Sec-WebSocket-Key: short\r\nSec-WebSocket-Version: 13\r\n\r\n',
  ];
  let refused = 0, total = 0;
  const more = until(seconds * 500);
  while (more()) {
    for (const r of requests) {
      ++total;
      if ((await exchange(r, { from: '127.0.0.14', wait: 500 })).startsWith('HTTP/1.1 400')) ++refused;
    }
  }
  let dropped = 0;
  for (const code of [5000, 65535]) {
    const c = await Client.open('', { from: '127.0.0.14' });
    const payload = Buffer.alloc(2);
    payload.writeUInt16BE(code);
    c.socket.write(frame(8, payload));
    for (let i = 0; i < 50 && !c.closed; ++i) await sleep(20);
    // Dropped without a close frame in kind (a close frame is opcode 8).
    if (c.closed && !c.buffer.includes(Buffer.from([0x88, 0x02]))) ++dropped;
    c.close();
  }
  if (refused < total) throw new Error(`${refused} of ${total} refused with 400`);
  if (dropped < 2) throw new Error(`${dropped} of 2 bad close codes dropped`);
  return `${refused} of ${total} refused with 400; both bad close codes dropped`;
});

await attack('wrong tokens as fast as one address can (16 at a time)', async () => {
  let answered = 0;
  const more = until(seconds * 1000);
  await Promise.all(Array.from({ length: 16 }, async () => {
    while (more()) {
      const c = await Client.open('?token=wrong', { from: '127.0.0.13', timeout: 1000 });
      if (c.status === 101) ++answered;
      c.close();
    }
  }));
  const start = Date.now();
  const right = await Client.open(`?token=${token}`, { from: '127.0.0.13' });
  const wait = Date.now() - start;
  right.close();
  const rate = answered / seconds;
  if (rate > 12) throw new Error(`${rate.toFixed(1)} wrong tokens a second answered`);
  if (right.status !== 101 || wait > 500) throw new Error(`the right token waited ${wait} ms (${right.status})`);
  return `${rate.toFixed(1)} wrong tokens a second answered; the right one at once`;
});

watcher.close();
const final = await stats();
console.log(`counts: ${JSON.stringify(final.counts)}`);
if (env.TABLE) {
  const lines = ['| attack | watcher poses/s | server CPU % during | CPU % after | RSS after (MB) |', '|---|---|---|---|---|',
                 `| none (baseline) | | | ${baseline.cpu.toFixed(1)} | ${(baseline.rss / 1024).toFixed(1)} |`];
  for (const r of rows)
    lines.push(`| ${r.name} | ${r.rate.toFixed(1)} | ${r.cpu.toFixed(0)} | ${r.cpuAfter.toFixed(1)} | ${(r.rss / 1024).toFixed(1)} |`);
  fs.writeFileSync(env.TABLE, `${lines.join('\n')}\n`);
}
console.log(`${rows.length - new Set(failures.map((f) => f.split(':')[0])).size} passed, ` +
            `${new Set(failures.map((f) => f.split(':')[0])).size} failed`);
process.exit(failures.length ? 1 : 0);
