// Opens N pages of the web view in Debian's chromium (headless, through
// playwright-core) and keeps them showing the stream for SECONDS; prints
// "ready" when every page shows the figure and "done" at the end.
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
await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
console.log('done');
await browser.close();
