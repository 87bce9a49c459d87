// How every browser test starts Debian's Chromium: headless, and kept off the
// network. The tests reach only servers on 127.0.0.1; without these flags
// Chromium would resolve names of its own (background probes) through the
// machine's DNS server.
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
