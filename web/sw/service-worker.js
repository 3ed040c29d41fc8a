// Orvane's service worker: keeps every file of the site in a cache of this version, so that the
// page opens and works with the network gone. The build puts ORVANE_VERSION and ORVANE_FILES
// (every file of the site) in front of this text.
/* global ORVANE_VERSION, ORVANE_FILES */

const cacheName = `orvane-${ORVANE_VERSION}`;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(cacheName)
      .then((cache) =>
        cache.addAll(ORVANE_FILES.map((file) => new Request(file, { cache: 'reload' }))),
      )
      // The first version takes over at once; a later one waits until the page, told that it
      // is ready, asks for it, so that a running load is not cut short by a reload.
      .then(() => (self.registration.active ? undefined : self.skipWaiting())),
  );
});

self.addEventListener('message', (event) => {
  if (event.data && event.data.type === 'activate') {
    self.skipWaiting();
  }
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(
          names
            .filter((name) => name.startsWith('orvane-') && name !== cacheName)
            .map((name) => caches.delete(name)),
        ),
      )
      .then(() => self.clients.claim()),
  );
});

// The site's own files from the cache; the page's query (?virtual=2) does not change the file.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  event.respondWith(
    caches.open(cacheName).then(async (cache) => {
      const cached = await cache.match(request, { ignoreSearch: true });
      if (cached) {
        return cached;
      }
      if (request.mode === 'navigate') {
        const page = await cache.match('./', { ignoreSearch: true });
        if (page) {
          return page;
        }
      }
      return fetch(request);
    }),
  );
});
