// Opens N pages of the web view in Debian's chromium (headless, through
// playwright-core) and keeps them showing the stream; prints "ready" when
// every page shows the figure, then after SECONDS - 2 "rates" (per second,
// the median page: poses received, frames drawn, poses shown, counted from
// 2 s after ready) and "done".
//   node web_clients.mjs NODE_FOLDER CHROMIUM URL N SECONDS
import { createRequire } from 'node:module';

const [folder, executablePath, url, count, seconds] = process.argv.slice(2);
const require = createRequire(`${folder}/x.js`);
const { chromium } = require('playwright-core');
const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-sandbox'],
});
const pages = [];
for (let i = 0; i < Number(count); ++i) {
  const context = await browser.newContext({ viewport: { width: 480, height: 360 } });
  const page = await context.newPage();
  await page.goto(url);
  pages.push(page);
}
for (const page of pages)
  await page.waitForFunction(() => window.quillo?.modelLoaded && window.quillo.shownSeq > 0, null, { timeout: 60000 });
console.log('ready');
const counts = () => Promise.all(pages.map((page) => page.evaluate(() => [window.quillo.poses, window.quillo.frames, window.quillo.shown])));
const sleep = (s) => new Promise((resolve) => setTimeout(resolve, s * 1000));
await sleep(2);  // the stream settles, as the server's measure does
const before = await counts();
const start = Date.now();
await sleep(Number(seconds) - 4);
const after = await counts();
const elapsed = (Date.now() - start) / 1000;
// Per page and second, the median page: poses received, frames drawn, poses shown.
const rate = (k) => after.map((a, i) => (a[k] - before[i][k]) / elapsed).sort((x, y) => x - y)[Math.floor(after.length / 2)];
console.log(`rates ${rate(0).toFixed(1)} ${rate(1).toFixed(1)} ${rate(2).toFixed(1)}`);
console.log('done');
await browser.close();
