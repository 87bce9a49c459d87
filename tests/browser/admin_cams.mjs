// The camera administration as a person uses it, in Debian's Chromium
// (headless, driven by playwright-core): open the administration, add a
// camera from a maker's model, see it listed, apply, watch its channel move,
// edit it, delete it through the confirm dialog. Screenshots of the camera
// list and the edit page go to SHOTS_DIR. SERVER_OUT is the server's console
// output, where it says when it has started.
// Usage: node admin_cams.mjs BASE_URL USER PASSWORD CAM_PORT CAM_PASSWORD CHANNEL SHOTS_DIR SERVER_OUT
import { chromium } from 'playwright-core';
import {
  checkNoPageErrors, chromiumArgs, chromiumPath, serverStarts, waitForServerStart, watchPage,
} from './chromium.mjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [baseUrl, user, password, camPort, camPassword, channel, shotsDir, serverOut] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'lumotra-chromium-'));

const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  args: ['--headless', ...chromiumArgs],
  httpCredentials: { username: user, password },
  viewport: { width: 1100, height: 900 },
});

function check(condition, what) {
  if (!condition) throw new Error(what);
}

// The row of the camera table whose name cell is exactly `name`.
function camRow(page, name) {
  return page.locator('table.cams tr').filter({
    has: page.locator('td.cams:nth-child(3)', { hasText: new RegExp('^' + name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$') }),
  });
}

// Waits until the live image shows a picture and then changes.
async function waitForMovingVideo(page) {
  await page.waitForFunction(() => {
    const i = document.getElementById('video');
    return i && i.complete && i.naturalWidth > 0;
  }, null, { timeout: 40000, polling: 250 });
  const img = page.locator('#video');
  const first = await img.screenshot();
  for (let i = 0; i < 20; i++) {
    await page.waitForTimeout(250);
    if (!first.equals(await img.screenshot())) return;
  }
  throw new Error('the live image did not change within 5 s');
}

let failure = null;
const page = watchPage(context.pages()[0] || await context.newPage());
try {
  const name = 'Добавленная камера';
  const edited = 'Ворота "Южные" №2';

  // The start page: navigation, the apply bar, the way to the cameras.
  await page.goto(`${baseUrl}/admin/`);
  check(await page.locator('#admin-nav a').count() >= 6, 'the navigation is missing');
  // Nothing saved yet: no apply bar.
  await page.waitForTimeout(500);
  check(!(await page.locator('#apply-bar').isVisible()), 'the apply bar shows with nothing pending');
  await page.screenshot({ path: join(shotsDir, 'admin-index.png'), fullPage: true });
  await page.locator('#admin-nav a', { hasText: 'Камеры' }).click();
  await page.waitForURL('**/admin/cams.html');

  // Add: maker, then its model; the form takes the model's defaults and shows its photo.
  await page.selectOption('#manufacturer', { label: 'Lumotra' });
  await page.waitForFunction(() => document.getElementById('cam-model').value !== '0', null, { timeout: 10000 });
  await page.waitForFunction(() => {
    const p = document.getElementById('model-photo');
    return !document.getElementById('model-card').hidden && p.complete && p.naturalWidth > 0;
  }, null, { timeout: 10000 });
  check(await page.inputValue('#cam-port') === '8081', 'the model\'s default port was not filled in');
  check(await page.inputValue('#cam-user') === 'demo', 'the model\'s default user was not filled in');
  await page.screenshot({ path: join(shotsDir, 'admin-cams-model.png'), fullPage: true });
  await page.fill('#cam-name', name);
  await page.fill('#cam-host', '127.0.0.1');
  await page.fill('#cam-port', camPort);
  await page.fill('#cam-password', camPassword);
  await page.selectOption('#cam-channel', channel);
  await page.click('#add-cam-submit');
  const row = camRow(page, name);
  await row.waitFor({ timeout: 10000 });
  check(page.url().endsWith('/admin/cams.html'), `the add ended on ${page.url()}`);
  check(await row.locator('td.cams:nth-child(6)').innerText() === channel, 'the camera is on the wrong channel');
  // The list says what was done, and the apply bar now offers the restart
  // with its warning.
  check((await page.textContent('#notice')).includes(`Камера «${name}» добавлена.`), 'no confirmation of the add');
  await page.locator('#apply-changes').waitFor({ state: 'visible', timeout: 5000 });
  check((await page.textContent('#apply-bar')).includes('прерывает'), 'the apply bar does not warn about streams');
  await page.screenshot({ path: join(shotsDir, 'admin-cams.png'), fullPage: true });

  // Apply, then watch the camera's channel once the restarted server is up.
  const starts = serverStarts(serverOut);
  await page.click('#apply-changes');
  await page.waitForFunction(() => /применены/.test(document.getElementById('apply-status').textContent),
                             null, { timeout: 15000 });
  await page.locator('#apply-bar').screenshot({ path: join(shotsDir, 'admin-applied.png') });
  await waitForServerStart(serverOut, starts);
  await page.goto(`${baseUrl}/java_live.html?channel=${channel}&fps=10`);
  await waitForMovingVideo(page);
  await page.screenshot({ path: join(shotsDir, 'live-channel.png') });

  // Edit: a name with quotes and Cyrillic letters comes back complete in the form.
  await page.goto(`${baseUrl}/admin/cams.html`);
  await Promise.all([page.waitForURL('**/admin/editcam.html?cam_id=*'),
                     camRow(page, name).locator('a', { hasText: 'Изменить' }).click()]);
  check(await page.inputValue('#cam-name') === name, 'the edit form lost the name');
  check(await page.inputValue('#cam-port') === camPort, 'the edit form lost the port');
  await page.fill('#cam-name', edited);
  await Promise.all([page.waitForURL('**/admin/cams.html'), page.click('#save-cam')]);
  check(await camRow(page, edited).count() === 1, 'the edited name is not in the list');
  await Promise.all([page.waitForURL('**/admin/editcam.html?cam_id=*'),
                     camRow(page, edited).locator('a', { hasText: 'Изменить' }).click()]);
  check(await page.inputValue('#cam-name') === edited, `the form shows "${await page.inputValue('#cam-name')}"`);
  check(await page.inputValue('input[name="cam_moveleft"]') === '/ptz?move=left', 'the command paths are missing');
  check(await page.locator('#cam-channel').inputValue() === channel, 'the camera\'s channel is not selected');
  await page.screenshot({ path: join(shotsDir, 'admin-editcam.png'), fullPage: true });

  // Delete through the confirm dialog: dismissed first (nothing happens), then accepted.
  await page.goto(`${baseUrl}/admin/cams.html`);
  let asked = '';
  page.once('dialog', d => { asked = d.message(); d.dismiss(); });
  await camRow(page, edited).locator('a', { hasText: 'Удалить' }).click();
  check(asked === `Удалить камеру [${edited}]?`, `the dialog asked "${asked}"`);
  check(await camRow(page, edited).count() === 1, 'a dismissed delete removed the camera');
  page.once('dialog', d => d.accept());
  await camRow(page, edited).locator('a', { hasText: 'Удалить' }).click();
  await camRow(page, edited).waitFor({ state: 'detached', timeout: 10000 });
  check(page.url().endsWith('/admin/cams.html'), `the delete ended on ${page.url()}`);
  checkNoPageErrors();
} catch (e) {
  failure = String(e && e.stack || e);
  await page.screenshot({ path: join(shotsDir, 'admin-failure.png'), fullPage: true }).catch(() => {});
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
if (failure) {
  console.error(`FAIL: ${failure}`);
  process.exit(1);
}
console.log('OK: camera added, listed, applied, watched, edited and deleted');
