// The users, channels and settings administration in Debian's Chromium
// (headless, driven by playwright-core), used as a person would: add a user
// and let them watch, change their password, see root protected, switch a
// channel off and on, rename it, and move the MJPEG address while the live
// page keeps playing. Screenshots of the pages go to SHOTS_DIR; SERVER_OUT is
// the server's console output, where it says when it has started.
// Usage: node admin_users_channels.mjs BASE_URL ROOT_PASSWORD SHOTS_DIR SERVER_OUT
import { chromium } from 'playwright-core';
import {
  checkNoPageErrors, chromiumArgs, chromiumPath, serverStarts, waitForServerStart, watchPage,
} from './chromium.mjs';

const [baseUrl, rootPassword, shots, serverOut] = process.argv.slice(2);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: chromiumArgs,
});

function check(condition, what) {
  if (!condition) throw new Error(what);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A fresh browser context (no cookies, no cached credentials) for one user.
async function pageAs(user, password) {
  const context = await browser.newContext({
    httpCredentials: { username: user, password },
    viewport: { width: 1100, height: 860 },
  });
  return watchPage(await context.newPage());
}

// The status of a page load, asked again while the server is restarting
// (connection refused or closed) for up to `seconds`.
async function statusOf(page, url, seconds = 20) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    try {
      const response = await page.goto(url, { timeout: 10000 });
      return response.status();
    } catch (e) {
      if (Date.now() > until) throw e;
      await sleep(300);
    }
  }
}

// Goes to `url` until it answers `wanted` (a change waits for the restart).
async function expectStatus(page, url, wanted, what) {
  let status = 0;
  for (let i = 0; i < 20 && status !== wanted; i++) {
    if (i > 0) await sleep(500);
    status = await statusOf(page, url);
  }
  check(status === wanted, `${what}: ${url} answered ${status}, not ${wanted}`);
}

// Presses the apply button of the administration layout and waits until the
// server has said it started again and answers.
async function applyChanges(page) {
  const starts = serverStarts(serverOut);
  await page.click('#apply-changes');
  await page.waitForFunction(() => {
    const s = document.getElementById('apply-status');
    return s && /применены|Не удалось/.test(s.textContent);
  }, null, { timeout: 20000 });
  const said = await page.textContent('#apply-status');
  check(said.includes('применены'), `apply: ${said}`);
  await waitForServerStart(serverOut, starts);
  await statusOf(page, baseUrl + '/admin/');
}

// The channel list shows the channels that matter first; this shows them all.
async function showAllChannels(page) {
  const more = page.locator('#show-all-channels');
  await page.waitForFunction(() => document.getElementById('channels-shown').textContent !== '' ||
                                   !document.getElementById('show-all-channels').hidden, null, { timeout: 5000 })
    .catch(() => {});
  if (await more.isVisible()) await more.click();
}

// Clicks something that loads a new page and waits for it.
async function clickAndLoad(page, selector) {
  await Promise.all([page.waitForNavigation({ timeout: 15000 }), page.click(selector)]);
}

// The live page plays: the stream image has a picture and it changes.
async function expectMovingVideo(page, url, what) {
  await expectStatus(page, url, 200, what);
  await page.waitForFunction(() => {
    const i = document.getElementById('video');
    return i && i.complete && i.naturalWidth > 0;
  }, null, { timeout: 30000, polling: 200 });
  const img = page.locator('#video');
  const first = await img.screenshot();
  for (let i = 0; i < 40; i++) {
    await sleep(250);
    if (!first.equals(await img.screenshot())) return;
  }
  throw new Error(`${what}: the live image did not change within 10 s`);
}

// The row of a list table whose cell `column` (from 0) reads `text`.
function rowWith(page, column, text) {
  return page.locator('table.cams tr').filter({
    has: page.locator(`td:nth-child(${column + 1})`, { hasText: new RegExp(`^${text}$`) }),
  });
}

let root = null;
let failure = null;
try {
  root = await pageAs('root', rootPassword);

  // Add a user with level 10; the list shows them, and root has no delete link.
  await expectStatus(root, baseUrl + '/admin/users.html', 200, 'users page');
  await root.fill('#user-name', 'watcher');
  await root.fill('#user-password', 'first-pass');
  await root.fill('#user-password-confirm', 'first-pass');
  await root.fill('#user-level', '10');
  await clickAndLoad(root, '#add-user-submit');
  check(root.url().endsWith('/admin/users.html'), `after adding: ${root.url()}`);
  check((await root.textContent('#notice')).includes('Пользователь «watcher» добавлен.'), 'no confirmation of the add');
  const watcherRow = rowWith(root, 2, 'watcher');
  check(await watcherRow.count() === 1, 'the new user is listed');
  check((await watcherRow.locator('td').nth(4).textContent()) === '10', 'the new user has level 10');
  check(await watcherRow.locator('a[href*="deluser.cgi"]').count() === 1, 'the new user can be deleted');
  const rootRow = rowWith(root, 2, 'root');
  check(await rootRow.count() === 1, 'root is listed');
  check(await rootRow.locator('a[href*="deluser.cgi"]').count() === 0, 'root has no delete link');
  check(!(await root.content()).includes('$y$'), 'no password hash on the users page');
  await root.screenshot({ path: `${shots}/users.png`, fullPage: true });

  // Until applied the new user is refused; after apply they watch, but the
  // administration stays closed to them.
  const early = await pageAs('watcher', 'first-pass');
  check(await statusOf(early, baseUrl + '/java_live.html?channel=1') === 401, 'refused before apply');
  await early.context().close();
  await applyChanges(root);
  const watcher = await pageAs('watcher', 'first-pass');
  await expectMovingVideo(watcher, baseUrl + '/java_live.html?channel=1&fps=10', 'the new user watches');
  await watcher.waitForFunction(() => window.View && document.querySelector('a[href="/admin/"]'), null, { timeout: 5000 });
  await sleep(500);
  check(!(await watcher.locator('a[href="/admin/"]').isVisible()), 'a viewer is shown the administration link');
  check(await statusOf(watcher, baseUrl + '/admin/') === 401, 'level 10 is refused the administration');
  const refusal = await watcher.textContent('body');
  check(refusal.includes('только администраторам') && refusal.includes('Вернуться назад'),
        `the 401 page is not in Russian with a way back: ${refusal}`);
  await watcher.screenshot({ path: `${shots}/unauthorized.png` });
  await watcher.context().close();

  // Change the password through the edit form: the form carries the
  // "unchanged" marker, never the hash; the new password works after apply.
  await expectStatus(root, baseUrl + '/admin/users.html', 200, 'users page');
  await clickAndLoad(root, 'table.cams tr:has(td:nth-child(3):text-is("watcher")) a[href*="edituser.html"]');
  check(await root.inputValue('#user-name') === 'watcher', 'the edit form shows the name');
  check(await root.locator('#user-name').isDisabled(), 'the name cannot be edited');
  const shown = await root.inputValue('#user-password');
  check(shown !== '' && !shown.startsWith('$'), `the password field holds the marker, not a hash: ${shown}`);
  await root.screenshot({ path: `${shots}/edituser.png`, fullPage: true });
  await root.fill('#user-password', 'second-pass');
  await root.fill('#user-password-confirm', 'second-pass');
  await clickAndLoad(root, '#save-user');
  check(root.url().endsWith('/admin/users.html'), `after saving the user: ${root.url()}`);
  await applyChanges(root);
  const renewed = await pageAs('watcher', 'second-pass');
  await expectMovingVideo(renewed, baseUrl + '/java_live.html?channel=1&fps=10', 'the new password');
  await renewed.context().close();
  const stale = await pageAs('watcher', 'first-pass');
  check(await statusOf(stale, baseUrl + '/java_live.html?channel=1') === 401, 'the old password is refused');
  await stale.context().close();

  // Channel 5 off and on through the state icons, then renamed in its form.
  await expectStatus(root, baseUrl + '/admin/channels.html', 200, 'channels page');
  const stateIcon = () => rowWith(root, 0, '5').locator('a[href*="setchannelstate.cgi"] img');
  check((await stateIcon().getAttribute('src')) === '/images/on.png', 'channel 5 starts on');
  check(!(await rowWith(root, 0, '5').isVisible()), 'channel 5 (no camera, its seeded name) is behind "show all"');
  check(await rowWith(root, 0, '1').isVisible(), 'channel 1 (the demo camera) is listed');
  await showAllChannels(root);
  await clickAndLoad(root, 'table.cams tr:has(td:first-child:text-is("5")) a[href*="setchannelstate.cgi"]');
  check((await stateIcon().getAttribute('src')) === '/images/off.png', 'channel 5 is off');
  check((await root.textContent('#notice')).includes('Канал выключен.'), 'no confirmation of the switch');
  await root.screenshot({ path: `${shots}/channels-off.png` });
  await clickAndLoad(root, 'table.cams tr:has(td:first-child:text-is("5")) a[href*="setchannelstate.cgi"]');
  check((await stateIcon().getAttribute('src')) === '/images/on.png', 'channel 5 is on again');
  await showAllChannels(root);
  await clickAndLoad(root, 'table.cams tr:has(td:first-child:text-is("5")) a[href*="editchannel.html"]');
  check(await root.inputValue('#channel-state') === '1', 'the form shows the channel on');
  await root.fill('#channel-name', 'Крыльцо "1"');
  await root.fill('#channel-maxfps', '15');
  await root.screenshot({ path: `${shots}/editchannel.png`, fullPage: true });
  await clickAndLoad(root, '#save-channel');
  const renamed = rowWith(root, 0, '5');
  check((await renamed.locator('td').nth(1).textContent()) === 'Крыльцо "1"', 'channel 5 renamed');
  check((await renamed.locator('td').nth(2).textContent()) === '15', 'channel 5 at 15 fps');
  // With every channel shown, the filter shows the renamed channel and hides
  // every other row; emptied, it shows all again.
  await showAllChannels(root);
  const shownRows = () => root.$$eval('#channels-list table.cams tr',
                                      (rows) => rows.slice(1).filter((r) => !r.hidden).map((r) => r.cells[0].textContent));
  check((await shownRows()).length === 1024, 'all 1024 channels are listed');
  await root.fill('#channel-filter', 'крыл');
  const found = await shownRows();
  check(found.join() === '5', `the filter "крыл" shows channels ${found.slice(0, 10).join()}, not 5 alone`);
  await root.screenshot({ path: `${shots}/channels.png` });
  await root.fill('#channel-filter', '');
  check((await shownRows()).length === 1024, 'an empty filter shows every channel again');

  // The live page lists the channels by name and opens the one chosen.
  await expectStatus(root, baseUrl + '/java_live.html?channel=5', 200, 'live page');
  check(await root.inputValue('#channel-list') === '5', 'the live page marks channel 5');
  await Promise.all([root.waitForNavigation({ timeout: 15000 }), root.selectOption('#channel-list', '1')]);
  check(root.url().includes('channel=1'), `choosing channel 1 opens it: ${root.url()}`);

  // A new MJPEG address applies at once: the live page plays from it
  // without any restart.
  await expectStatus(root, baseUrl + '/admin/settings.html', 200, 'settings page');
  check(await root.inputValue('#mjpeg-path') === '/mjpeg', 'the settings show the MJPEG address');
  await root.fill('#mjpeg-path', '/live');
  await clickAndLoad(root, '#save-settings');
  check(root.url().endsWith('/admin/settings.html'), `after saving the settings: ${root.url()}`);
  check(await root.inputValue('#mjpeg-path') === '/live', 'the settings show the new address');
  await root.screenshot({ path: `${shots}/settings.png`, fullPage: true });
  await expectMovingVideo(root, baseUrl + '/java_live.html?channel=1&fps=10', 'the live page after the address change');
  const src = await root.getAttribute('#video', 'data-src');
  check(src.startsWith('/live?channel=1'), `the stream comes from the new address: ${src}`);
  await root.screenshot({ path: `${shots}/live.png` });
  checkNoPageErrors();
} catch (e) {
  failure = String(e && e.stack || e);
  if (root) await root.screenshot({ path: `${shots}/failure.png`, fullPage: true }).catch(() => {});
} finally {
  await browser.close();
}
if (failure) {
  console.error(`FAIL: ${failure}`);
  process.exit(1);
}
console.log('OK: users, channels and settings administered in Chromium');
