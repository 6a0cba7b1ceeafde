// The web page's weight: bytes transferred on the first load and on a
// reload (chromium's own count, headers included), and the time to the
// first pose shown on a throttled link (1.6 Mbit/s, 150 ms round trips).
//   node web_weight.mjs URL   (NODE_FOLDER: where playwright-core is; CHROMIUM)
import { createRequire } from 'node:module';

const url = process.argv[2];
const require = createRequire(`${process.env.NODE_FOLDER}/x.js`);
const { chromium } = require('playwright-core');
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-sandbox'],
});

async function load(throttled) {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  if (throttled)
    await cdp.send('Network.emulateNetworkConditions',
                   { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8 });
  const measure = async (go) => {
    let bytes = 0;
    const byUrl = new Map();
    const finished = (e) => { bytes += e.encodedDataLength; };
    const response = (e) => byUrl.set(e.requestId, e.response.url);
    cdp.on('Network.loadingFinished', finished);
    cdp.on('Network.responseReceived', response);
    const start = Date.now();
    await go();
    await page.waitForFunction(() => window.quillo?.modelLoaded && window.quillo.shownSeq > 0, null, { timeout: 120000 });
    const ms = Date.now() - start;
    await new Promise((r) => setTimeout(r, 500));
    cdp.off('Network.loadingFinished', finished);
    cdp.off('Network.responseReceived', response);
    return { bytes, ms };
  };
  const first = await measure(() => page.goto(url));
  const reload = await measure(() => page.reload());
  await context.close();
  return { first, reload };
}

const fast = await load(false);
const slow = await load(true);
console.log('| page weight | bytes | time to the first pose |');
console.log('|---|---|---|');
console.log(`| first load (loopback) | ${fast.first.bytes} | ${fast.first.ms} ms |`);
console.log(`| reload (loopback) | ${fast.reload.bytes} | ${fast.reload.ms} ms |`);
console.log(`| first load, 1.6 Mbit/s and 150 ms | ${slow.first.bytes} | ${slow.first.ms} ms |`);
console.log(`| reload, 1.6 Mbit/s and 150 ms | ${slow.reload.bytes} | ${slow.reload.ms} ms |`);
await browser.close();
