// Keeps the game's files so it starts offline: once installed, the page and
// its files are answered from this version's cache. The build writes a hash
// of the files into VERSION, so a new build installs anew and drops the old
// cache. A new version fetches its files so that the browser's HTTP cache
// (which may still hold the old release's) cannot answer for them, and takes
// over at once; the page offers to reload, and every start after that runs it.
const VERSION = 'bloomchain-@BUILD_HASH@';
const FILES = ['./', 'index.html', 'bloomchain.js', 'bloomchain.wasm', 'bloomchain.data', 'manifest.webmanifest',
               'icon.svg', 'icon-192.png', 'icon-512.png', 'DejaVuSans.ttf'];

// The game's script, wasm and data under the release's hash (an address no older
// release used, so the HTTP cache cannot answer with old code, and the files the
// page has just loaded come from there); the rest revalidated with the server.
const HASHED = new Set(['bloomchain.js', 'bloomchain.wasm', 'bloomchain.data']);
const RELEASE = VERSION.slice('bloomchain-'.length);
self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(VERSION)
    .then((c) => c.addAll(FILES.map((f) => HASHED.has(f) ? new Request(f + '?v=' + RELEASE) : new Request(f, {cache: 'no-cache'}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== VERSION).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  e.respondWith(caches.open(VERSION).then((c) => c.match(e.request, {ignoreSearch: true}).then((hit) => hit || fetch(e.request))));
});
