// How every browser test starts Debian's Chromium: headless, and kept off the
// network. The tests reach only the server on 127.0.0.1; without these flags
// Chromium would resolve names of its own (background probes) through the
// machine's DNS server.
export const chromiumPath = '/usr/bin/chromium';
export const chromiumArgs = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-domain-reliability', '--no-pings',
  // Every name but the loopback address fails inside the browser: no query
  // ever reaches a resolver.
  '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
];
