// The persistent folder: /persist lives on IndexedDB. It is read in before
// the program starts, and written back after every finished file replacement
// (each atomic write ends in a rename) or removal under it, one write-back at
// a time. The browser is asked to keep it (persistent storage).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/persist');
  FS.mount(IDBFS, {}, '/persist');
  addRunDependency('bc-storage');
  FS.syncfs(true, function (err) {
    if (err) console.error('bloomchain: stored data cannot be read', err);
    removeRunDependency('bc-storage');
  });
  // A write-back lists the files first and reads them after IndexedDB answers:
  // a file replaced in between (an atomic write's .tmp renamed away) fails it,
  // so a failed write-back is made again, a few times, before it is reported.
  var busy = false, again = false, failures = 0;
  var flush = function () {
    if (busy) { again = true; return; }
    busy = true;
    FS.syncfs(false, function (err) {
      busy = false;
      if (err && ++failures <= 3) { flush(); return; }
      if (err) console.error('bloomchain: stored data cannot be written', err);
      failures = 0;
      if (again) { again = false; flush(); }
      else if (Module['onStored']) Module['onStored']();
    });
  };
  Module['bcFlushStorage'] = flush;
  var persisted = function (path) { return typeof path === 'string' && path.indexOf('/persist/') === 0; };
  var rename = FS.rename, unlink = FS.unlink;
  FS.rename = function (from, to) { rename(from, to); if (persisted(to)) flush(); };
  FS.unlink = function (path) { unlink(path); if (persisted(path) && !/\.tmp$/.test(path)) flush(); };
  // Asks the browser not to clear the stored progress; the settings say whether it agreed.
  if (navigator.storage && navigator.storage.persist) {
    navigator.storage.persisted().then(function (kept) { return kept || navigator.storage.persist(); })
      .then(function (granted) { Module.bcPersisted = !!granted; })
      .catch(function () { Module.bcPersisted = false; });
  } else {
    Module.bcPersisted = false;
  }
  // The game hears that the page went out of sight or came back (the life
  // clock notes the time of leaving and counts the time away), and that it closes.
  addEventListener('pagehide', function () {
    if (Module['_bc_web_close']) Module['_bc_web_close']();
  });
  document.addEventListener('visibilitychange', function () {
    if (Module['_bc_web_leave']) Module['_bc_web_leave'](document.hidden ? 1 : 0);
  });
});
