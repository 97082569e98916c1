// An SQLite VFS over the device's own for tests: it counts every write, sync
// and truncation (Point), stops the process at the chosen one (killAt), and
// makes them fail as a full disk would while failWrites is set.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

namespace bc::test {

// Puts a thin layer between SQLite and its default VFS. InstallFaultVfs copies the default VFS
// with its own name, file size and xOpen, so each file SQLite opens gets a File wrapper placed in
// front of the real one. The I/O methods swap the wrapper for the real file and forward the call,
// and those that change the file or flush it pass through Point first. The settings and the step
// count are shared by the whole process, so steps run on across all open files until a test resets
// them.
inline int killAt = 0;  // 0: never
inline int steps = 0;
inline bool failWrites = false;

inline void Point() {
  // The count goes up before the operation runs, so with killAt 3 two operations have reached the
  // real file and the third has not. _exit skips destructors, exit handlers and stdio flushing, so
  // SQLite gets no chance to tidy up.
  if (++steps == killAt) ::_exit(77);
}

namespace vfs {
inline sqlite3_vfs* real = nullptr;
inline sqlite3_vfs fault;
inline sqlite3_io_methods methods;
struct File {
  // Must stay the first member: SQLite holds a pointer to base, and Real casts it back to the
  // whole File.
  sqlite3_file base;
  sqlite3_file* real;
};
inline sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
inline int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
inline int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
inline int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  Point();
  // The step has been counted by now, so operations keep the same numbering whether they fail or
  // not.
  return failWrites ? SQLITE_FULL : Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 s) {
  Point();
  return failWrites ? SQLITE_IOERR_TRUNCATE : Real(f)->pMethods->xTruncate(Real(f), s);
}
inline int Sync(sqlite3_file* f, int flags) {
  Point();
  return failWrites ? SQLITE_IOERR_FSYNC : Real(f)->pMethods->xSync(Real(f), flags);
}
inline int Size(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
inline int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
inline int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
inline int Reserved(sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); }
inline int Control(sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); }
inline int Sector(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
inline int Device(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
inline int ShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p) {
  return Real(f)->pMethods->xShmMap(Real(f), i, s, e, p);
}
inline int ShmLock(sqlite3_file* f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); }
inline void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
inline int ShmUnmap(sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); }
inline int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); }
inline int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); }

inline int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* k = reinterpret_cast<File*>(f);
  // The real file lives directly behind the wrapper, in the one block SQLite allocates from
  // szOsFile.
  k->real = reinterpret_cast<sqlite3_file*>(k + 1);
  k->base.pMethods = nullptr;
  const int rc = real->xOpen(real, name, k->real, flags, out);
  // SQLite calls xClose whenever pMethods is set, even after a failed open, so the wrapper gets
  // its methods just when the real file has some.
  if (k->real->pMethods) k->base.pMethods = &methods;
  return rc;
}
}  // namespace vfs

// Makes the counting VFS the default for every database opened from now on.
inline void InstallFaultVfs() {
  // A second install would find the wrapper as the default and make it forward to itself without
  // end.
  if (vfs::real) return;
  vfs::real = sqlite3_vfs_find(nullptr);
  // Entries not replaced below, such as xDelete, stay the real functions, so deleting a file is
  // not a counted step.
  vfs::fault = *vfs::real;
  vfs::fault.zName = "bc-fault";
  // Room for the wrapper and the real file behind it; Open relies on both fitting.
  vfs::fault.szOsFile = static_cast<int>(sizeof(vfs::File)) + vfs::real->szOsFile;
  vfs::fault.xOpen = vfs::Open;
  // The entries follow the field order of sqlite3_io_methods. Version 3 tells SQLite that the
  // shared memory and fetch methods are present too.
  vfs::methods = sqlite3_io_methods{3,           vfs::Close,    vfs::Read,     vfs::Write,   vfs::Truncate,
                                    vfs::Sync,   vfs::Size,     vfs::Lock,     vfs::Unlock,  vfs::Reserved,
                                    vfs::Control, vfs::Sector,  vfs::Device,   vfs::ShmMap,  vfs::ShmLock,
                                    vfs::ShmBarrier, vfs::ShmUnmap, vfs::Fetch, vfs::Unfetch};
  sqlite3_vfs_register(&vfs::fault, 1);
}

}  // namespace bc::test
