// A bare <img> on a channel nobody watched, as any page that embeds the
// stream has it: no script asks again, so the first request must bring the
// picture. Usage: node cold_image.mjs BASE_URL USER PASSWORD CHANNEL SCREENSHOT_PATH
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath } from './chromium.mjs';

const [baseUrl, user, password, channel, screenshotPath] = process.argv.slice(2);

const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
let failure = null;
try {
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const streamRequests = [];
  page.on('request', (r) => { if (r.url().includes('/mjpeg?')) streamRequests.push(r.url()); });
  // A page of the relay's own origin first, so the credentials are known.
  await page.goto(`${baseUrl}/`, { timeout: 15000 });
  await page.evaluate((src) => {
    document.body.innerHTML = '';
    const img = document.createElement('img');
    img.id = 'cold';
    img.onerror = () => { img.dataset.failed = '1'; };
    img.src = src;
    document.body.appendChild(img);
  }, `/mjpeg?channel=${channel}&fps=10`);
  await page.waitForFunction(() => {
    const i = document.getElementById('cold');
    return i.dataset.failed === '1' || (i.complete && i.naturalWidth > 0);
  }, null, { timeout: 20000, polling: 100 });
  const failed = await page.evaluate(() => document.getElementById('cold').dataset.failed === '1');
  if (screenshotPath) await page.screenshot({ path: screenshotPath });
  if (failed) failure = 'the image failed to load (a broken image)';
  else if (new Set(streamRequests).size !== 1) failure = `the stream was asked ${streamRequests.length} times`;
} catch (e) {
  failure = String(e);
} finally {
  await browser.close();
}
if (failure) {
  console.error(`FAIL: ${failure}`);
  process.exit(1);
}
console.log('OK: the first request to a cold channel shows a picture');
