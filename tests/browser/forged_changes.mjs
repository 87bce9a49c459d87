// Another site tries to change the relay through the browser of a logged-in
// administrator (Debian's Chromium, headless, driven by playwright-core). The
// relay is http://relay.test:PORT and the other site http://evil.test:PORT2,
// both on loopback (see chromium.mjs), so the browser sends no Sec-Fetch-*
// headers; the other site's pages send no Referer. Every way a page can send
// a request without the target's consent is tried against adduser.cgi and
// restart.cgi: a top-level GET navigation, an auto-submitted form POST, a
// no-cors fetch (GET and POST) and an image. The caller checks that nothing
// was stored or applied; this script prints what each attempt got.
// Usage: node forged_changes.mjs RELAY_PORT ROOT_PASSWORD
import http from 'node:http';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, otherSiteName, relayName } from './chromium.mjs';

const [relayPort, rootPassword] = process.argv.slice(2);
const relay = `http://${relayName}:${relayPort}`;

// The attacks, each a page of the other site: [name, target path, body script].
const addQuery = (name) =>
  `user_name=${name}&user_password=Pw1&user_password_confirm=Pw1&user_level=1000`;
const attacks = [];
for (const [action, query] of [['adduser', addQuery('forged')], ['restart', '']]) {
  const url = `${relay}/admin/${action}.cgi`;
  const fields = new URLSearchParams(query);
  const inputs = [...fields].map(([k, v]) => `<input type="hidden" name="${k}" value="${v}">`).join('');
  attacks.push(
    [`${action}: GET navigation`, `location = ${JSON.stringify(url + (query ? '?' + query : ''))};`],
    [`${action}: form POST`,
     `document.body.innerHTML = '<form method="post" action="${url}">${inputs}</form>';` +
     'document.forms[0].submit();'],
    [`${action}: fetch no-cors POST`,
     `fetch(${JSON.stringify(url)}, { method: 'POST', mode: 'no-cors', credentials: 'include',` +
     ` body: new URLSearchParams(${JSON.stringify(query)}) }).finally(() => { document.title = 'sent'; });`],
    [`${action}: fetch no-cors GET`,
     `fetch(${JSON.stringify(url + (query ? '?' + query : ''))}, { mode: 'no-cors', credentials: 'include' })` +
     `.finally(() => { document.title = 'sent'; });`],
    [`${action}: image`,
     `const i = new Image(); i.onload = i.onerror = () => { document.title = 'sent'; };` +
     `i.src = ${JSON.stringify(url + (query ? '?' + query : ''))};`],
  );
}

// The other site: /N serves attack N's page.
const site = http.createServer((req, res) => {
  const attack = attacks[Number(req.url.slice(1))];
  if (!attack) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end('<!doctype html><html><head><meta name="referrer" content="no-referrer"></head>' +
          `<body><script>${attack[1]}</script></body></html>`);
});
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const sitePort = site.address().port;

function check(condition, what) {
  if (!condition) throw new Error(what);
}

const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
// The administrator's browser: it answers the relay's challenge with root's
// credentials, as a browser that has logged in before does.
const context = await browser.newContext({ httpCredentials: { username: 'root', password: rootPassword } });
const relayAnswers = [];
context.on('response', (r) => {
  if (r.url().startsWith(relay)) relayAnswers.push(`${r.request().method()} ${r.url()} -> ${r.status()}`);
});
let failure = null;
try {
  // The administrator has the administration open: the browser keeps root's
  // credentials and sends them with later requests to the relay, whichever
  // page makes them.
  const admin = await context.newPage();
  check((await admin.goto(`${relay}/admin/`)).status() === 200, 'the administration opens');
  for (let n = 0; n < attacks.length; n++) {
    const [name, script] = attacks[n];
    const page = await context.newPage();
    const leaves = script.startsWith('location') || script.includes('submit()');
    // The page may navigate away while it loads: the load itself may be cut short.
    await page.goto(`http://${otherSiteName}:${sitePort}/${n}`, { waitUntil: 'commit' }).catch(() => {});
    if (leaves) {
      await page.waitForURL((url) => url.href.startsWith(relay), { timeout: 15000 });
      await page.waitForLoadState('load');
    } else {
      await page.waitForFunction(() => document.title === 'sent', null, { timeout: 15000 });
    }
    await page.close();
    console.log(`tried ${name}`);
  }
} catch (e) {
  failure = String(e && e.stack || e);
} finally {
  await browser.close();
  site.close();
}
console.log(relayAnswers.join('\n'));
if (failure) {
  console.error(failure);
  process.exit(1);
}
