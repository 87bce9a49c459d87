// How every browser test starts Debian's Chromium: headless, and kept off the
// network. The tests reach only servers on 127.0.0.1; without these flags
// Chromium would resolve names of its own (background probes) through the
// machine's DNS server.
import { readFileSync } from 'node:fs';

export const chromiumPath = '/usr/bin/chromium';
// Two names that stand for hosts on a LAN: the relay and another site.
// Chromium treats 127.0.0.1 as a trustworthy origin and sends it Sec-Fetch-*
// headers; a plain name over HTTP gets none, as a LAN address does.
export const relayName = 'relay.test';
export const otherSiteName = 'evil.test';
export const chromiumArgs = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-domain-reliability', '--no-pings',
  // The two names lead to loopback; every other name but the loopback
  // address fails inside the browser: no query ever reaches a resolver.
  `--host-resolver-rules=MAP ${relayName} 127.0.0.1, MAP ${otherSiteName} 127.0.0.1, ` +
      'MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
];

// Every uncaught error of a watched page's scripts; a script run fails when
// this is not empty at its end (a page that throws has a fault, even when
// what the run checked still came out right).
export const pageErrors = [];
export function watchPage(page) {
  page.on('pageerror', (e) => pageErrors.push(`${page.url()}: ${e.message}`));
  return page;
}
// Throws when a watched page reported an error.
export function checkNoPageErrors() {
  if (pageErrors.length) throw new Error(`errors in the pages: ${pageErrors.join(' | ')}`);
}

// How often the server has said "[HTTP Server] Started" in its console
// output (the file the test gave the server's standard output to).
export function serverStarts(outFile) {
  let text = '';
  try { text = readFileSync(outFile, 'latin1'); } catch { return 0; }
  return text.split('[HTTP Server] Started').length - 1;
}

// Waits until the server has said "Started" more often than `before`: after
// an apply, the restarted server is the one that answers from then on.
export async function waitForServerStart(outFile, before, seconds = 30) {
  const until = Date.now() + seconds * 1000;
  while (serverStarts(outFile) <= before) {
    if (Date.now() > until) throw new Error(`the server did not say "Started" again within ${seconds} s`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
