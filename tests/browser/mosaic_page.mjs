// Opens the multi-channel view in Debian's Chromium (headless, driven by
// playwright-core): every tile must show a picture and then a different one,
// the tiles must load by snapshot (never a stream), a click on a tile must
// open that channel's live page, and channels without pictures must not hold
// up the others.
// Usage: node mosaic_page.mjs BASE_URL USER PASSWORD CHANNELS SCREENSHOT_PATH
import { chromium } from 'playwright-core';
import { checkNoPageErrors, chromiumArgs, chromiumPath, watchPage } from './chromium.mjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [baseUrl, user, password, channels, screenshotPath] = process.argv.slice(2);

const profile = mkdtempSync(join(tmpdir(), 'lumotra-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  args: chromiumArgs,
  httpCredentials: { username: user, password },
  viewport: { width: 1280, height: 1000 },
});
let failure = null;
try {
  const page = watchPage(await browser.newPage());
  const requested = [];
  page.on('request', (r) => requested.push(new URL(r.url()).pathname));
  await page.goto(`${baseUrl}/mosaic.html?channels=${channels}&rate=2&fps=10`, { timeout: 15000 });
  const tiles = page.locator('#mosaic .tile');
  const count = await tiles.count();
  const wanted = channels.split(',').length;
  if (count !== wanted) throw new Error(`${count} tiles for ${wanted} channels`);

  // Every tile shows a picture (its cameras start on the first snapshot).
  await page.waitForFunction(() => [...document.querySelectorAll('#mosaic .tile')].every(
    (t) => Number(t.dataset.loads) > 0 && t.querySelector('img').naturalWidth > 0),
    null, { timeout: 45000, polling: 250 });
  const first = [];
  const loads = [];
  for (let i = 0; i < count; i++) {
    first.push(await tiles.nth(i).locator('img').screenshot());
    loads.push(Number(await tiles.nth(i).getAttribute('data-loads')));
  }
  // ... and then another picture: the demo cameras draw a moving pattern.
  const changed = new Array(count).fill(false);
  for (let round = 0; round < 40 && changed.includes(false); round++) {
    await page.waitForTimeout(250);
    for (let i = 0; i < count; i++) {
      if (changed[i]) continue;
      const now = Number(await tiles.nth(i).getAttribute('data-loads'));
      changed[i] = now > loads[i] && !first[i].equals(await tiles.nth(i).locator('img').screenshot());
    }
  }
  if (screenshotPath) await page.screenshot({ path: screenshotPath, fullPage: true });
  const still = changed.flatMap((c, i) => (c ? [] : [i + 1]));
  if (still.length) throw new Error(`tiles ${still.join(',')} did not update within 10 s`);
  const streams = requested.filter((p) => p.startsWith('/mjpeg'));
  if (streams.length) throw new Error(`the mosaic opened streams: ${streams.length}`);
  if (!requested.some((p) => p.startsWith('/jpeg'))) throw new Error('no snapshot requests seen');

  // A click on a tile opens that channel's live stream.
  const target = tiles.nth(count - 1);
  const channel = await target.getAttribute('data-channel');
  await Promise.all([page.waitForURL(/java_live\.html/, { timeout: 15000 }), target.click()]);
  const url = new URL(page.url());
  if (url.searchParams.get('channel') !== channel)
    throw new Error(`the click on channel ${channel} opened ${page.url()}`);
  await page.waitForFunction(() => {
    const i = document.querySelector('#video');
    return i && i.complete && i.naturalWidth > 0;
  }, null, { timeout: 20000, polling: 200 });

  // Channels without pictures (a camera that never sends: their snapshots
  // wait up to 10 s) never hold up one that has them: channel 1 updates
  // before any of the others is answered.
  await page.goto(`${baseUrl}/mosaic.html?channels=1,1017-1020&rate=5`, { timeout: 15000 });
  await page.waitForFunction(() => Number(document.querySelector('#mosaic .tile').dataset.loads) >= 3,
    null, { timeout: 30000, polling: 100 });
  const others = await page.evaluate(() => [...document.querySelectorAll('#mosaic .tile')].slice(1).map(
    (t) => `${t.dataset.channel}:${t.dataset.loads}/${t.dataset.failures}/${t.classList.contains('waiting')}`));
  if (others.join(' ') !== '1017:0/0/true 1018:0/0/true 1019:0/0/true 1020:0/0/true')
    throw new Error(`channel 1 waited for the channels without pictures: ${others.join(' ')}`);
  checkNoPageErrors();
  console.log(`OK: ${count} tiles showed pictures and updated; a click opened channel ${channel} live; ` +
              'channels without pictures held up no other');
} catch (e) {
  failure = String(e);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
if (failure) {
  console.error(`FAIL: ${failure}`);
  process.exit(1);
}
