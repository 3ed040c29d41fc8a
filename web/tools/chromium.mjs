// How the tools and tests start Debian's Chromium headless.

export const chromiumPath = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';

// As root and on a closed network: no sandbox, no GPU, and none of Chromium's own traffic.
export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];
