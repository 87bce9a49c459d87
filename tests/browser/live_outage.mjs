// A camera's outage and a restart as the viewer's pages show them, in
// Debian's Chromium at 1280x800 and 390x844: the live page and the mosaic
// name the channel and its camera, a switched-off channel's tile says so,
// the picture is marked "нет изображения с HH:MM:SS" soon after the camera
// stops and moves again soon after it returns, and the same after "apply
// changes". The script runs the channel's demo camera itself so that it can
// stop and restart it. Screenshots of each state go to SHOTS_DIR.
// Usage: node live_outage.mjs BASE_URL ROOT_PASSWORD DEMOCAM CAM_PORT CAM_PASSWORD CHANNEL
//        CHANNEL_NAME CAMERA_NAME OFF_CHANNEL SHOTS_DIR
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { connect } from 'node:net';
import { join } from 'node:path';
import { chromiumArgs, chromiumPath } from './chromium.mjs';

const [baseUrl, rootPassword, democam, camPort, camPassword, channel, channelName, cameraName, offChannel,
       shots] = process.argv.slice(2);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function check(condition, what) {
  if (!condition) throw new Error(what);
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = connect({ host: '127.0.0.1', port: +port }, () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

let camera = null;
async function startCamera() {
  camera = spawn(democam, ['--port', camPort, '--width', '320', '--height', '240', '--fps', '25',
                           '--user', 'demo', '--password', camPassword], { stdio: 'ignore' });
  for (let i = 0; i < 100 && !(await portOpen(camPort)); i++) await sleep(50);
  check(await portOpen(camPort), 'the demo camera did not start');
}
async function stopCamera() {
  const gone = new Promise((resolve) => camera.once('exit', resolve));
  camera.kill('SIGTERM');
  await gone;
  camera = null;
}

// Milliseconds until `predicate` (run in the page) holds, or an error after `limitMs`.
async function timeUntil(page, predicate, arg, limitMs, what) {
  const started = Date.now();
  try {
    await page.waitForFunction(predicate, arg, { timeout: limitMs, polling: 100 });
  } catch (e) {
    throw new Error(`${what}: not within ${limitMs} ms`);
  }
  return Date.now() - started;
}

const liveFrames = (page) => page.evaluate(() => +document.getElementById('video').getAttribute('data-frames'));
const isLive = ([min]) => {
  const v = document.getElementById('video');
  return v.getAttribute('data-state') === 'live' && +v.getAttribute('data-frames') > min;
};
const isStale = () => {
  const v = document.getElementById('video');
  const s = document.getElementById('video-state');
  return v.getAttribute('data-state') === 'stale' && s.classList.contains('stale') &&
         /^нет изображения с \d\d:\d\d:\d\d$/.test(s.textContent);
};
const tileIs = ([n, state]) => {
  const t = document.querySelector(`.tile[data-channel="${n}"]`);
  return t && t.getAttribute('data-state') === state;
};

const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
const sizes = [{ name: 'desktop', width: 1280, height: 800 }, { name: 'phone', width: 390, height: 844 }];
let failure = null;
const figures = [];
try {
  await startCamera();
  const views = [];
  for (const size of sizes) {
    const context = await browser.newContext({
      httpCredentials: { username: 'root', password: rootPassword },
      viewport: { width: size.width, height: size.height },
    });
    const live = await context.newPage();
    await live.goto(`${baseUrl}/java_live.html?channel=${channel}&fps=10`);
    const mosaic = await context.newPage();
    await mosaic.goto(`${baseUrl}/mosaic.html?channels=1,${channel},${offChannel}&rate=2`);
    views.push({ size, live, mosaic });
  }

  // Playing, named; the switched-off channel's tile says so.
  for (const v of views) {
    await timeUntil(v.live, isLive, [1], 30000, `${v.size.name}: the live page plays`);
    const title = await v.live.textContent('#title');
    check(title.includes(channelName) && title.includes(cameraName), `${v.size.name}: the live page is titled "${title}"`);
    check((await v.live.textContent('#video-caption')) === title, `${v.size.name}: the picture is not captioned`);
    await timeUntil(v.mosaic, tileIs, [channel, 'live'], 20000, `${v.size.name}: the channel's tile shows`);
    await timeUntil(v.mosaic, tileIs, [offChannel, 'off'], 5000, `${v.size.name}: the switched-off tile`);
    const caption = await v.mosaic.textContent(`.tile[data-channel="${channel}"] .caption`);
    check(caption.includes(channelName) && caption.includes(cameraName), `${v.size.name}: the tile is captioned "${caption}"`);
    check((await v.mosaic.textContent(`.tile[data-channel="${offChannel}"] .no-picture`)) === 'канал выключен',
          `${v.size.name}: the switched-off tile does not say so`);
    await v.live.screenshot({ path: join(shots, `live-playing-${v.size.width}.png`), fullPage: true });
    await v.mosaic.screenshot({ path: join(shots, `mosaic-playing-${v.size.width}.png`), fullPage: true });
  }

  // The camera stops: every view says since when it has no picture.
  const stale = views.map((v) => timeUntil(v.live, isStale, null, 5000, `${v.size.name}: the live page marks the outage`));
  await stopCamera();
  (await Promise.all(stale)).forEach((ms, i) => figures.push(`${views[i].size.name} live page stale after ${ms} ms`));
  for (const v of views) {
    await timeUntil(v.mosaic, tileIs, [channel, 'stale'], 10000, `${v.size.name}: the tile marks the outage`);
    check(/^нет изображения с \d\d:\d\d:\d\d$/.test(await v.mosaic.textContent(`.tile[data-channel="${channel}"] .no-picture`)),
          `${v.size.name}: the tile's caption`);
    await v.live.screenshot({ path: join(shots, `live-stale-${v.size.width}.png`), fullPage: true });
    await v.mosaic.screenshot({ path: join(shots, `mosaic-stale-${v.size.width}.png`), fullPage: true });
  }
  // Long enough for the relay's stream to end (10 s without a frame).
  await sleep(8000);

  // The camera returns (it listens again): within 5 s the live page shows a
  // moving picture again, however long the outage lasted. The relay's own
  // pause between attempts to reach the camera takes most of that.
  for (const v of views) v.frames = await liveFrames(v.live);
  await startCamera();
  const back = views.map((v) => timeUntil(v.live, isLive, [v.frames + 1], 5000, `${v.size.name}: the live page plays again`));
  const tileBack = views.map((v) => timeUntil(v.mosaic, tileIs, [channel, 'live'], 15000, `${v.size.name}: the tile shows again`));
  (await Promise.all(back)).forEach((ms, i) => figures.push(`${views[i].size.name} live page moving again ${ms} ms after the camera's return`));
  (await Promise.all(tileBack)).forEach((ms, i) => figures.push(`${views[i].size.name} mosaic tile showing again ${ms} ms after the camera's return`));

  // "Apply changes" restarts the server: the stream ends, is marked, and comes back.
  const admin = views[0].mosaic;
  const applied = Date.now();
  for (const v of views) v.frames = await liveFrames(v.live);
  // Watched at once: the mark lasts from the stream's end to the next picture.
  const marked = views.map((v) => timeUntil(v.live, isStale, null, 5000, `${v.size.name}: the live page marks the restart`));
  await admin.evaluate(() => fetch('/admin/restart.cgi', { method: 'POST', credentials: 'same-origin' }).catch(() => {}));
  (await Promise.all(marked)).forEach((ms, i) => figures.push(`${views[i].size.name} live page stale ${ms} ms after apply`));
  for (const v of views) {
    await timeUntil(v.live, isLive, [v.frames + 1], 20000, `${v.size.name}: the live page plays after the restart`);
    figures.push(`${v.size.name} live page moving again ${Date.now() - applied} ms after apply`);
  }
} catch (e) {
  failure = String(e && e.stack || e);
} finally {
  if (camera) await stopCamera();
  await browser.close();
}
for (const f of figures) console.log(f);
if (failure) {
  console.error(`FAIL: ${failure}`);
  process.exit(1);
}
console.log('OK: the live page and the mosaic show the outage and the return');
