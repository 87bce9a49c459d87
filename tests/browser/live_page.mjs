// Opens the live page in Debian's Chromium (headless, driven by playwright-core)
// and checks that the stream image shows moving video.
// Usage: node live_page.mjs BASE_URL USER PASSWORD CHANNEL SCREENSHOT_PATH
import { chromium } from 'playwright-core';
import { checkNoPageErrors, chromiumArgs, chromiumPath, watchPage } from './chromium.mjs';

const [baseUrl, user, password, channel, screenshotPath] = process.argv.slice(2);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: chromiumArgs,
});
let failure = null;
try {
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = watchPage(await context.newPage());
  await page.goto(`${baseUrl}/java_live.html?channel=${channel}&fps=10`, { timeout: 15000 });
  const img = page.locator('img').first();
  // The stream's first part arrives once the channel's cameras have started.
  await page.waitForFunction(() => {
    const i = document.querySelector('img');
    return i && i.complete && i.naturalWidth > 0;
  }, null, { timeout: 20000, polling: 200 });
  const first = await img.screenshot();
  let changed = false;
  for (let i = 0; i < 20 && !changed; i++) {
    await page.waitForTimeout(250);
    changed = !first.equals(await img.screenshot());
  }
  if (screenshotPath) await page.screenshot({ path: screenshotPath });
  if (!changed) failure = 'the live image did not change within 5 s';
  checkNoPageErrors();
} catch (e) {
  failure = String(e);
} finally {
  await browser.close();
}
if (failure) {
  console.error(`FAIL: ${failure}`);
  process.exit(1);
}
console.log('OK: the live image changes');
