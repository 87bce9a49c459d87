// Camera health and feedback in the administration, in Debian's Chromium at
// 1280x800 and 390x844: the camera list shows each camera's state and the
// reason it fails (wrong password, a stream path the camera does not know, a port
// that refuses), the status page shows the same for administrators, and a
// refused camera form comes back with everything typed still in it.
// Screenshots go to SHOTS_DIR.
// The form's "Проверить" shows a working camera's first picture and a
// refused port's reason.
// Usage: node operator_admin.mjs BASE_URL ROOT_PASSWORD CAM_PORT CAM_PASSWORD REFUSED_PORT SHOTS_DIR
import { chromium } from 'playwright-core';
import { join } from 'node:path';
import { chromiumArgs, chromiumPath } from './chromium.mjs';

const [baseUrl, rootPassword, camPort, camPassword, refusedPort, shots] = process.argv.slice(2);

function check(condition, what) {
  if (!condition) throw new Error(what);
}

// The health box of the camera named `name` on the camera list.
const health = (page, name) =>
  page.locator('table.cams tr').filter({ has: page.locator('td:nth-child(3)', { hasText: name }) }).locator('.health');

// Waits until the camera's box is in `state` with a reason matching `reason`.
async function expectHealth(page, name, state, reason, what) {
  const box = health(page, name);
  try {
    await page.waitForFunction(([el, s]) => el && el.getAttribute('data-state') === s,
                               [await box.elementHandle({ timeout: 5000 }), state], { timeout: 30000, polling: 250 });
  } catch (e) {
    throw new Error(`${what}: "${name}" is not ${state} but "${await box.textContent().catch(() => '?')}"`);
  }
  if (reason) {
    const text = await box.locator('.reason').textContent();
    check(reason.test(text), `${what}: "${name}" fails because "${text}"`);
  }
}

const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
let failure = null;
try {
  for (const size of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const context = await browser.newContext({
      httpCredentials: { username: 'root', password: rootPassword }, viewport: size,
    });
    const page = await context.newPage();
    await page.goto(`${baseUrl}/admin/cams.html`);
    // Cameras run while their channel is watched: keep channels 1-4 asked for.
    await page.evaluate(() => {
      const poke = () => [1, 2, 3, 4].forEach((n) => {
        const abort = new AbortController();
        setTimeout(() => abort.abort(), 1500);
        fetch(`/jpeg?channel=${n}`, { cache: 'no-store', signal: abort.signal }).catch(() => {});
      });
      poke();
      window.pokeTimer = setInterval(poke, 5000);
    });
    await expectHealth(page, 'Demo camera', 'delivering', null, 'the working camera');
    await page.waitForFunction(() => {
      const t = document.querySelector('tr[data-cam-id="1"] .health .thumb');
      return t && t.complete && t.naturalWidth > 0;
    }, null, { timeout: 10000 });
    await expectHealth(page, 'wrong password', 'failing', null, 'a wrong password');
    await expectHealth(page, 'wrong path', 'failing', /путь видеопотока не найден \(HTTP 404\)/, 'a path that is not found');
    await expectHealth(page, 'refused port', 'failing', /соединение отклонено/, 'a refused port');
    await page.screenshot({ path: join(shots, `cams-health-${size.width}.png`), fullPage: true });

    // The status page shows the same to an administrator.
    await page.goto(`${baseUrl}/`);
    await page.waitForFunction(() => document.querySelectorAll('#camera-health-table .health.failing').length === 3,
                               null, { timeout: 15000 });
    await page.screenshot({ path: join(shots, `status-health-${size.width}.png`), fullPage: true });

    // A refused add keeps every field as typed and says why at the form.
    await page.goto(`${baseUrl}/admin/cams.html`);
    await page.fill('#cam-name', 'Склад "Восток"');
    await page.fill('#cam-host', '192.0.2.10');
    await page.fill('#cam-port', '8080');
    await page.fill('#cam-user', 'operator');
    await page.fill('#cam-password', 'secret-typed');
    await page.click('#add-cam-submit');  // no model chosen
    await page.locator('#add-cam .form-error').waitFor({ timeout: 10000 });
    const said = await page.textContent('#add-cam .form-error');
    check(said.includes('модель'), `the refusal says "${said}"`);
    check(page.url().endsWith('/admin/cams.html'), `the refusal left the form: ${page.url()}`);
    const kept = {
      '#cam-name': 'Склад "Восток"', '#cam-host': '192.0.2.10', '#cam-port': '8080', '#cam-user': 'operator',
      '#cam-password': 'secret-typed',
    };
    for (const [field, value] of Object.entries(kept))
      check(await page.inputValue(field) === value, `${field} lost what was typed: "${await page.inputValue(field)}"`);
    await page.locator('#add-cam').screenshot({ path: join(shots, `cams-refused-${size.width}.png`) });

    // "Проверить": the working demo camera's picture, then a refused port's reason.
    await page.selectOption('#manufacturer', { label: 'Lumotra' });
    await page.waitForFunction(() => document.getElementById('cam-model').value !== '0', null, { timeout: 10000 });
    await page.waitForFunction(() => document.getElementById('cam-user').value === 'demo', null, { timeout: 10000 });
    await page.fill('#cam-host', '127.0.0.1');
    await page.fill('#cam-port', camPort);
    await page.fill('#cam-password', camPassword);
    await page.click('#check-cam');
    await page.waitForFunction(() => {
      const i = document.querySelector('#check-result.ok img');
      return i && i.complete && i.naturalWidth > 0;
    }, null, { timeout: 20000 });
    await page.locator('#add-cam').screenshot({ path: join(shots, `cams-check-ok-${size.width}.png`) });
    await page.fill('#cam-port', refusedPort);
    await page.click('#check-cam');
    await page.locator('#check-result.failed').waitFor({ timeout: 15000 });
    const why = await page.textContent('#check-result');
    check(why.includes('соединение отклонено'), `the refused port's check says "${why}"`);
    await page.locator('#add-cam').screenshot({ path: join(shots, `cams-check-refused-${size.width}.png`) });

    // Last, as it needs the camera side to read the 401 as such: the wrong
    // password is named.
    await page.goto(`${baseUrl}/admin/cams.html`);
    await expectHealth(page, 'wrong password', 'failing', /неверный логин или пароль/,
                       'a wrong password');
    await context.close();
  }
} catch (e) {
  failure = String(e && e.stack || e);
} finally {
  await browser.close();
}
if (failure) {
  console.error(`FAIL: ${failure}`);
  process.exit(1);
}
console.log('OK: camera health and a refused form in the administration');
