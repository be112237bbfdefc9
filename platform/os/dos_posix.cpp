// Control program services on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/os/dos.h"

namespace {

// Carries out the Dos calls with POSIX and Linux system calls and turns their outcomes into APIRET
// codes. A failure usually also leaves its errno in lastError, which QuerySystemErrorText later
// turns into words, so that text belongs to the most recent recorded failure on the same thread.
// Handles, directory handles and watches are plain file descriptors owned by the caller. Directory
// handles from DosOpenDirLevel serve as the base for the At calls. runsAsRoot is shared state:
// RefusalOf reads it on opens, and DosAssumeIdentity refreshes it once the identity has changed.
BeepWatcher beepWatcher = nullptr;
BeepSink beepSink = nullptr;
// errno of the last call that failed on this thread, or kNotRegular: the
// watchdog's thread and the run each have their own.
thread_local int lastError = 0;
// lastError for a name that is no regular file where only one may be opened.
constexpr int kNotRegular = -1;

// A file counts as read-only when none of these three bits is set: mode 0444 is read-only, 0644 is
// not.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// Root until DosAssumeIdentity gives it up.
bool runsAsRoot = ::geteuid() == 0;

// Zero leaves lastError as it was, so success does not wipe out an earlier failure. Several errnos
// share one code, and those without a case, ELOOP among them, become ERROR_OPEN_FAILED; lastError
// keeps the exact one.
APIRET FromErrno(int error) {
  if (error != 0) lastError = error;
  switch (error) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_OPEN_FAILED;
  }
}

// The open(2) flags for an open mode: its access, inheritance, append and
// link flags, and never waiting or a controlling terminal (the actions on
// an existing or missing file are DosOpenAt's).
int OpenFlagsOf(std::uint32_t openMode) {
  // The low two bits hold the access; a value that is neither read-only nor write-only is opened
  // for both.
  int flags = (openMode & 0x0003) == OPEN_ACCESS_READONLY    ? O_RDONLY
              : (openMode & 0x0003) == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                             : O_RDWR;
  if (openMode & OPEN_FLAGS_NOINHERIT) flags |= O_CLOEXEC;
  if (openMode & OPEN_FLAGS_APPEND) flags |= O_APPEND;
  if (openMode & OPEN_FLAGS_NOFOLLOW) flags |= O_NOFOLLOW;
  // A FIFO or device named by mistake must not block the open, nor become
  // the process's terminal.
  return flags | O_NONBLOCK | O_NOCTTY;
}

// Why a file that was opened, not created, is refused after all, or 0: a
// directory opens read-only on POSIX, and root writes to files without write
// permission; both must fail as they do on the original system. Where only
// a regular file may be opened, anything else is refused too.
int RefusalOf(int fd, bool wantsWrite, bool regularOnly) {
  // Without root the kernel itself refuses to write to a directory or a write-protected file, so
  // the fstat is needed only for reads, for root, or when the file type matters.
  if (wantsWrite && !runsAsRoot && !regularOnly) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (regularOnly && !S_ISREG(st.st_mode)) return kNotRegular;
  // Root bypasses permission bits in the kernel, so the check is made by hand: a 0444 file opened
  // for writing by root ends here with EACCES.
  if (wantsWrite && runsAsRoot && (st.st_mode & kWriteBits) == 0) return EACCES;
  return 0;
}

}  // namespace

// Same as DosOpenAt, with relative names starting at the current directory.
APIRET DosOpen(const std::string& name, HFILE* handle, std::uint32_t* action, std::uint32_t size,
               std::uint32_t attribute, std::uint32_t openFlags, std::uint32_t openMode) {
  return DosOpenAt(kCurrentDirectory, name, handle, action, size, attribute, openFlags, openMode);
}

// Checks the read-only attribute before truncating, then tries to create, then to open what
// exists, and finally inspects what was opened. The handle is -1 on every error return. The size
// argument is ignored.
APIRET DosOpenAt(HDIR dir, const std::string& name, HFILE* handle, std::uint32_t* action, std::uint32_t /*size*/,
                 std::uint32_t attribute, std::uint32_t openFlags, std::uint32_t openMode) {
  *handle = -1;
  // The low four bits say what to do with an existing file, the next four what to do with a
  // missing one: the two choices are independent.
  const std::uint32_t ifExists = openFlags & 0x0F;
  const bool createIfNew = (openFlags & 0xF0) == OPEN_ACTION_CREATE_IF_NEW;
  const bool wantsWrite = (openMode & 0x0003) != OPEN_ACCESS_READONLY;
  int flags = OpenFlagsOf(openMode);
  const bool regularOnly = (openMode & OPEN_FLAGS_REGULAR) != 0;
  // These are upper limits; the process's umask takes further bits away, so 0666 with umask 022
  // gives 0644.
  const mode_t createMode = (attribute & FILE_READONLY) ? 0444 : 0666;

  if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    // Truncation must not get past the read-only attribute: look first.
    struct stat st {};
    // This test applies to root as well, whom the kernel would let truncate. A failed fstatat is
    // passed over here: the file may be missing and about to be created, and other errors show up
    // again in openat.
    if (::fstatat(dir, name.c_str(), &st, 0) == 0 && (st.st_mode & kWriteBits) == 0) return FromErrno(EACCES);
    flags |= O_TRUNC;
  }

  int fd = -1;
  bool created = false;
  // Creating and opening are two calls, and another process can create or delete the name between
  // them. Each such change, or an interrupted call, costs one attempt; the limit of eight keeps
  // the loop from running forever.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (createIfNew) {
      // Missing: create it, unless another process does so first.
      fd = ::openat(dir, name.c_str(), flags | O_CREAT | O_EXCL, createMode);
      if (fd >= 0) {
        created = true;
        break;
      }
      // Starts the attempt over with the exclusive create, so that created is set only when this
      // call really made the file.
      if (errno == EINTR) continue;
      if (errno != EEXIST) return FromErrno(errno);
      // O_EXCL makes the kernel decide whether the name existed, so of two processes creating the
      // same name at once only one succeeds.
      if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    } else if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) {
      return ERROR_OPEN_FAILED;
    }
    fd = ::openat(dir, name.c_str(), flags, createMode);
    // ENOENT is worth another round only when creating is allowed: the file was there for the
    // exclusive create and has gone since.
    if (fd < 0 && errno != EINTR && (errno != ENOENT || !createIfNew)) return FromErrno(errno);
  }
  // Reached when all attempts are used up. A link that leads nowhere does this: the exclusive
  // create reports EEXIST, the plain open ENOENT, eight times over.
  if (fd < 0) return ERROR_OPEN_FAILED;

  // A file just created is exempt: made with FILE_READONLY it has mode 0444, and root, opening it
  // for writing, would otherwise be refused its own new file.
  if (const int refused = created ? 0 : RefusalOf(fd, wantsWrite, regularOnly); refused != 0) {
    ::close(fd);
    lastError = refused;
    return ERROR_ACCESS_DENIED;
  }
  if (!wantsWrite && (openMode & OPEN_FLAGS_NONBLOCK) == 0) {
    // Opened without waiting for a writer; reads of a pipe must wait for
    // its data, though, and end where its last writer closes it.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags read back by F_GETFL are kept.
    if (fileFlags != -1) ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  }
  *handle = fd;
  // O_TRUNC may be set even where the file turned out to be new, so created is tested first.
  if (action != nullptr) action[0] = created ? FILE_CREATED : ((flags & O_TRUNC) ? FILE_TRUNCATED : FILE_EXISTED);
  return NO_ERROR;
}

// Keeps reading until count bytes have arrived or the input ends, since a pipe may hand over less
// at a time: for count 10, reads of 4 and 6 make one result. Success with actual below count
// therefore means end of input. On an error actual still tells how many bytes are already in the
// buffer.
APIRET DosRead(HFILE handle, void* buffer, std::uint32_t count, std::uint32_t* actual) {
  auto* bytes = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(handle, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *actual = done;
      lastError = errno;
      return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  *actual = done;
  return NO_ERROR;
}

// Makes one write, repeated only when a signal interrupted it before any byte went out. It can
// succeed with fewer than count bytes; DosWriteAll is the call that finishes the rest.
APIRET DosWrite(HFILE handle, const void* buffer, std::uint32_t count, std::uint32_t* actual) {
  ssize_t n;
  do {
    n = ::write(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    *actual = 0;
    lastError = errno;
    if (errno == ENOSPC || errno == EDQUOT) return ERROR_DISK_FULL;
    return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_WRITE_FAULT;
  }
  *actual = static_cast<std::uint32_t>(n);
  return NO_ERROR;
}

// Repeats DosWrite from where the last one stopped: if 4 of 10 bytes go out, the next call gets
// the remaining 6. On an error actual holds the bytes written before it, and a count of 0 succeeds
// without a write.
APIRET DosWriteAll(HFILE handle, const void* buffer, std::uint32_t count, std::uint32_t* actual) {
  const auto* bytes = static_cast<const char*>(buffer);
  *actual = 0;
  while (*actual < count) {
    std::uint32_t written = 0;
    const APIRET rc = DosWrite(handle, bytes + *actual, count - *actual, &written);
    if (rc != NO_ERROR) return rc;
    // A write that succeeds without progress would keep this loop running forever, so it counts as
    // a fault.
    if (written == 0) return ERROR_WRITE_FAULT;
    *actual += written;
  }
  return NO_ERROR;
}

// Whatever is not a regular file, FIFO or socket is reported as a device, directories included.
APIRET DosQueryHType(HFILE handle, std::uint32_t* type) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return FromErrno(errno);
  *type = S_ISREG(st.st_mode) ? HANDTYPE_FILE : (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) ? HANDTYPE_PIPE
                                                                                               : HANDTYPE_DEVICE;
  return NO_ERROR;
}

APIRET DosSetFilePtr(HFILE handle, std::int64_t offset, std::uint32_t origin, std::int64_t* newPosition) {
  // An origin other than FILE_BEGIN and FILE_CURRENT counts from the end of the file.
  int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    lastError = errno;
    // EINVAL, as for a position before the start of the file, shares its code with handles that
    // cannot seek at all.
    if (errno == ESPIPE || errno == EINVAL) return ERROR_SEEK_ON_DEVICE;
    return errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT;
  }
  if (newPosition != nullptr) *newPosition = pos;
  return NO_ERROR;
}

// Not repeated after EINTR: Linux has released the descriptor by then, and a second close could
// hit one that another thread has just been given.
APIRET DosClose(HFILE handle) { return ::close(handle) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE; }

namespace {

// The shared last step of the three status queries, so that they agree on the attributes. Device
// and inode together identify the file, whichever name led to it.
void FillStatus(const struct stat& st, FILESTATUS3* status) {
  status->attrFile = 0;
  if (S_ISDIR(st.st_mode)) status->attrFile |= FILE_DIRECTORY;
  if ((st.st_mode & kWriteBits) == 0) status->attrFile |= FILE_READONLY;
  status->cbFile = st.st_size;
  status->device = st.st_dev;
  status->inode = st.st_ino;
}

}  // namespace

// Links are followed, so the status is that of the target, and a link leading nowhere reports
// ERROR_FILE_NOT_FOUND.
APIRET DosQueryPathInfo(const std::string& name, FILESTATUS3* status) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return FromErrno(errno);
  FillStatus(st, status);
  return NO_ERROR;
}

APIRET DosQueryPathInfoAt(HDIR dir, const std::string& name, FILESTATUS3* status) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, 0) != 0) return FromErrno(errno);
  FillStatus(st, status);
  return NO_ERROR;
}

APIRET DosQueryFileInfo(HFILE handle, FILESTATUS3* status) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return FromErrno(errno);
  FillStatus(st, status);
  return NO_ERROR;
}

// Has its own error table instead of FromErrno because ERROR_ACCESS_DENIED must mean here that the
// name exists. A refused permission therefore falls through to 82, and a missing parent gives
// ERROR_PATH_NOT_FOUND.
APIRET DosCreateDirAt(HDIR dir, const std::string& name) {
  if (::mkdirat(dir, name.c_str(), 0777) == 0) return NO_ERROR;
  lastError = errno;
  switch (errno) {
    case EEXIST: return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return 82;  // ERROR_CANNOT_MAKE: never mistaken for "exists"
  }
}

void DosSleep(std::uint32_t milliseconds) {
  // 2500 ms becomes 2 s and 500000000 ns; the remainder keeps the nanoseconds below one second, as
  // nanosleep requires.
  struct timespec pause {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  // nanosleep writes the time still left back into pause, so a signal does not lengthen or shorten
  // the whole wait.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The watcher is asked first, then the sink; the first to return true ends the call. Otherwise a
// terminal on standard error gets the bell character and the call waits out the duration. The
// result is NO_ERROR even when nothing sounded.
APIRET DosBeep(std::uint32_t frequency, std::uint32_t duration) {
  if (beepWatcher != nullptr && beepWatcher(frequency, duration)) return NO_ERROR;
  if (beepSink != nullptr && beepSink(frequency, duration)) return NO_ERROR;
  if (::isatty(STDERR_FILENO) == 1) {
    ssize_t ignored = ::write(STDERR_FILENO, "\a", 1);
    (void)ignored;
    DosSleep(duration);
  }
  return NO_ERROR;
}

bool IsTerminal(HFILE handle) { return ::isatty(handle) == 1; }

// Compares device numbers rather than names, so the null device is recognised however the handle
// was opened.
bool IsNullDevice(HFILE handle) {
  struct stat st {};
  struct stat null {};
  return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 &&
         st.st_rdev == null.st_rdev;
}

std::string QuerySystemErrorText() {
  // Must come before strerror, because kNotRegular is a private marker and no errno.
  if (lastError == kNotRegular) return "Not a regular file";
  return lastError == 0 ? std::string("Unknown error") : std::strerror(lastError);
}

bool ProcessIsPrivileged() { return runsAsRoot; }

// Follows a chain of links by hand and returns the first name that is not a link, even if nothing
// exists there. Up to 40 links are followed; a longer chain or a loop gives ELOOP.
APIRET DosQueryLinkTarget(const std::string& name, std::string* target) {
  std::string current = name;
  for (int links = 0; links <= 40; ++links) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return NO_ERROR;
    }
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) return FromErrno(errno);
    std::string next(buffer.data(), static_cast<std::size_t>(n));
    // A relative target counts from the directory of the link: a/b/link pointing to c becomes
    // a/b/c. Parts such as .. are joined on as they are, not folded away.
    if (next.empty() || next[0] != '/') {
      const std::size_t slash = current.find_last_of('/');
      next = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
    }
    current = next;
  }
  return FromErrno(ELOOP);
}

// Looks up the user's groups, switches groups and user, then verifies that the change holds. The
// group in owner is used only if the user has no database entry. Steps already taken are not
// undone when a later one fails.
APIRET DosAssumeIdentity(const FileOwner& owner) {
  const auto user = static_cast<uid_t>(owner.user);
  auto group = static_cast<gid_t>(owner.group);
  std::vector<gid_t> groups{group};
  // The user's own supplementary groups, as a login would give them.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  int lookup = 0;
  // getpwuid_r returns its error instead of setting errno. ERANGE means the buffer was too small
  // for the entry, so it is doubled up to 1 MiB.
  while ((lookup = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  // A user database that cannot be asked is no answer: the directory's
  // group might be one the user is not in. Without an entry, root's group
  // is not taken either.
  if (lookup != 0) return FromErrno(lookup);
  if (found == nullptr && group == 0) return FromErrno(EPERM);
  if (found != nullptr) {
    // The user's own groups, as a login gives them: a directory's group
    // may be one the user is not in.
    group = found->pw_gid;
    groups.assign(1, group);
    // Goes in as the room in groups and comes back as the number of groups, or the number needed
    // if the room was too small.
    int count = 32;
    groups.resize(static_cast<std::size_t>(count));
    while (::getgrouplist(found->pw_name, group, groups.data(), &count) < 0) {
      // If the call failed without asking for more room, the size is doubled so that the next
      // round differs: 32 becomes 64.
      if (count <= static_cast<int>(groups.size())) count = static_cast<int>(groups.size()) * 2;
      groups.resize(static_cast<std::size_t>(count));
    }
    // Cuts off the unused slots; left in, they would be zeros, and setgroups would take each for
    // membership of group 0.
    groups.resize(static_cast<std::size_t>(count));
  }
  // Groups first: once the user is no longer root, they cannot be changed.
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
    return FromErrno(errno);
  // For good: neither the user nor the group can be taken back.
  if (user != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) return FromErrno(EPERM);
  gid_t real = 0, effective = 0, saved = 0;
  // The saved group counts too, since a process may switch its effective group back to it.
  if (::getresgid(&real, &effective, &saved) != 0 || real != group || effective != group || saved != group)
    return FromErrno(EPERM);
  // The cached answer must follow the change, as RefusalOf and ProcessIsPrivileged rely on it.
  runsAsRoot = ::geteuid() == 0;
  return NO_ERROR;
}

// Also true on hang-up or error, which poll reports unasked, so the next read may find the end of
// input. A negative timeout waits without limit; a timeout or an interrupted wait gives false.
bool WaitForHandleInput(HFILE handle, int timeoutMs) {
  pollfd fd{handle, POLLIN, 0};
  return ::poll(&fd, 1, timeoutMs) > 0;
}

void SetBeepWatcher(BeepWatcher watcher) { beepWatcher = watcher; }
void SetBeepSink(BeepSink sink) { beepSink = sink; }

APIRET DosGetDateTime(DATETIME* dateTime) {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  dateTime->hours = static_cast<std::uint8_t>(local.tm_hour);
  dateTime->minutes = static_cast<std::uint8_t>(local.tm_min);
  dateTime->seconds = static_cast<std::uint8_t>(local.tm_sec);
  // std::time counts whole seconds, so there is no fraction to report.
  dateTime->hundredths = 0;
  dateTime->day = static_cast<std::uint8_t>(local.tm_mday);
  dateTime->month = static_cast<std::uint8_t>(local.tm_mon + 1);
  dateTime->year = static_cast<std::uint16_t>(local.tm_year + 1900);
  // The sign is turned round: tm_gmtoff counts seconds east of UTC, this field minutes west. One
  // hour east, 3600, gives -60.
  dateTime->timezone = static_cast<std::int16_t>(-local.tm_gmtoff / 60);
  dateTime->weekday = static_cast<std::uint8_t>(local.tm_wday);
  return NO_ERROR;
}

// Fills closed descriptors among 0 to 2 with the null device. It has to run before other files are
// opened, or one of them would get such a number and receive the program's standard output or
// errors.
void DosOpenStandardHandles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: the ones below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// Ends the process at once, without exit handlers or flushing of stdio buffers. Only the low eight
// bits of the status survive: 256 becomes 0.
void DosExit(std::uint32_t status) { ::_exit(static_cast<int>(status & 0xFF)); }

// readlink adds no terminating zero, so the string is built from the returned length. An empty
// string means the path could not be read.
std::string QueryProgramPath() {
  std::vector<char> path(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return std::string();
  return std::string(path.data(), static_cast<std::size_t>(n));
}

namespace {

// True when name is taken in its directory: a link counts as itself, even
// one that leads nowhere.
bool NameIsTaken(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

// Folds only A to Z, whatever the locale; bytes of multi-byte characters must match exactly.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Entries of directory that equal component but for ASCII letter case, the
// exact one first, the others in byte order.
std::vector<std::string> CaseMatches(const std::string& directory, const std::string& component) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = ::readdir(dir)) {
    std::string entryName = entry->d_name;
    // The exact spelling is left out here and put in front after sorting, so it cannot appear
    // twice.
    if (entryName != component && EqualIgnoringCase(entryName, component)) found.push_back(entryName);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  if (NameIsTaken((directory.empty() ? std::string() : directory + "/") + component)) {
    found.insert(found.begin(), component);
  }
  return found;
}

// Resolves components[index..] below prefix; true with the path in result.
bool ResolveFrom(const std::string& prefix, const std::vector<std::string>& components, std::size_t index,
                 std::string& result, int& budget) {
  // All components are placed; each ordinary one came from CaseMatches, so prefix is spelled as on
  // disk.
  if (index == components.size()) {
    result = prefix;
    return true;
  }
  // The budget is shared by reference across all branches, so it limits the calls of the whole
  // search, not its depth.
  if (--budget < 0) return false;
  const std::string& component = components[index];
  std::string joinPrefix = prefix.empty() ? std::string() : (prefix == "/" ? prefix : prefix + "/");
  // Empty and dot components have no spelling to look up; they are copied, which preserves doubled
  // and trailing slashes.
  if (component.empty() || component == "." || component == "..") {
    return ResolveFrom(joinPrefix + component, components, index + 1, result, budget);
  }
  // Depth first with backtracking: if DOCS and docs both match but only docs holds the next
  // component, DOCS is tried, fails, and docs follows.
  for (const std::string& candidate : CaseMatches(prefix, component)) {
    if (ResolveFrom(joinPrefix + candidate, components, index + 1, result, budget)) return true;
  }
  return false;
}

}  // namespace

APIRET DosListDirectoryAt(HDIR dir, const std::function<void(const char* name)>& take) {
  // Opens the directory anew instead of reading dir itself: a handle from DosOpenDirLevel is
  // O_PATH and cannot be read, and closedir must not close the caller's handle.
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // Saved because close may overwrite errno. After a failed fdopendir the descriptor is still
    // ours to close; after success it belongs to the stream.
    const int error = errno;
    ::close(fd);
    return FromErrno(error);
  }
  // readdir returns null both at the end and on an error; only errno tells them apart. It is
  // cleared again after each entry because take may have changed it.
  errno = 0;
  while (const dirent* entry = ::readdir(d)) {
    const char* n = entry->d_name;
    if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))) take(n);
    errno = 0;
  }
  const int error = errno;
  ::closedir(d);
  return error == 0 ? NO_ERROR : FromErrno(error);
}

APIRET DosWatchDirectoryAt(HDIR dir, HWATCH* watch) {
  // The proc entry leads to the directory the handle has open, so the watch reaches it even if it
  // has been renamed.
  return DosWatchDirectory("/proc/self/fd/" + std::to_string(dir), watch);
}

APIRET DosWatchDirectory(const std::string& dir, HWATCH* watch) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  // New names and names moved in are reported; the two SELF events tell that the directory itself
  // has gone or moved. IN_ONLYDIR makes anything but a directory fail.
  if (::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    const int error = errno;
    ::close(fd);
    return FromErrno(error);
  }
  *watch = fd;
  return NO_ERROR;
}

// Hands over the queued names without waiting. When the watch is no longer reliable, it closes it
// and returns ERROR_INVALID_HANDLE: the caller must then drop the handle and not pass it to
// DosCloseWatch, as its number may already be in use again. Names taken before that point have
// been delivered.
APIRET DosTakeDirectoryNames(HWATCH watch, const std::function<void(const char* name)>& take) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return NO_ERROR;
    bool lost = n <= 0;
    for (ssize_t at = 0; !lost && at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // After a queue overflow names are missing, and after the other events the watch no longer
      // covers the directory at its path, so all of them count as lost.
      if ((event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) lost = true;
      else if (event->len > 0) take(event->name);
      // Events vary in length: the header is 16 bytes and len includes the padding after the name,
      // so a len of 16 moves on by 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (lost) {
      if (n < 0) lastError = errno;
      ::close(watch);
      return ERROR_INVALID_HANDLE;
    }
    // A read gives all that is queued while it fits: room left for another
    // name means nothing more was waiting.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return NO_ERROR;
  }
}

void DosCloseWatch(HWATCH watch) {
  if (watch >= 0) ::close(watch);
}

// Returns a name that exists unchanged, and also one for which no match is found, so a new file
// keeps the spelling given.
std::string ResolveNameCase(const std::string& name) {
  if (name.empty() || NameIsTaken(name)) return name;
  std::vector<std::string> components;
  const bool absolute = name[0] == '/';
  std::size_t start = absolute ? 1 : 0;
  const std::string prefix(absolute ? 1 : 0, '/');
  // Using <= gives a trailing slash its own empty last component: a/ splits into a and an empty
  // one.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    components.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  std::string result;
  int budget = 256;  // bounds the search through directories of many look-alikes
  if (ResolveFrom(prefix, components, 0, result, budget)) return result;
  return name;
}

// Describes the name without following a link; an empty name means dir itself. info is reset
// first, so a failure leaves defaults and no old values.
APIRET DosQueryLevel(HDIR dir, const std::string& name, LevelInfo* info) {
  struct stat st {};
  const int rc = name.empty() ? ::fstatat(dir, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW)
                              : ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  *info = LevelInfo{};
  if (rc != 0) return FromErrno(errno);
  info->kind = S_ISDIR(st.st_mode)   ? LevelInfo::kDirectory
               : S_ISLNK(st.st_mode) ? LevelInfo::kLink
               : S_ISREG(st.st_mode) ? LevelInfo::kRegular
                                     : LevelInfo::kOther;
  info->user = st.st_uid;
  info->group = st.st_gid;
  // Drops the file type and keeps permissions with the set-id and sticky bits: 0100644 becomes
  // 0644.
  info->mode = st.st_mode & 07777;
  info->links = static_cast<std::uint32_t>(st.st_nlink);
  if (info->kind == LevelInfo::kDirectory) {
    struct statfs fs {};
    // Asked only of an open handle, so kernelLinks is set from the proc file system only when name
    // is empty.
    const int fsrc = name.empty() ? ::fstatfs(dir, &fs) : -1;
    info->kernelLinks = fsrc == 0 && fs.f_type == PROC_SUPER_MAGIC;
  }
  return NO_ERROR;
}

// Opens a directory as a base for further At calls, not for reading. A link as the last component
// is refused with ERROR_PATH_NOT_FOUND, not followed; DosReadLinkAt can then read its target.
APIRET DosOpenDirLevel(HDIR dir, const std::string& name, HDIR* opened) {
  *opened = -1;
  int fd;
  do {
    fd = ::openat(name == "/" ? AT_FDCWD : dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOTDIR ? (lastError = ENOTDIR, ERROR_PATH_NOT_FOUND) : FromErrno(errno);
  *opened = fd;
  return NO_ERROR;
}

void DosCloseDir(HDIR dir) {
  if (dir >= 0) ::close(dir);
}

// Reads one link only and returns its text as stored; a relative target still counts from the
// link's directory.
APIRET DosReadLinkAt(HDIR dir, const std::string& name, std::string* target) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size() - 1);
  if (n < 0) return FromErrno(errno);
  target->assign(buffer.data(), static_cast<std::size_t>(n));
  return NO_ERROR;
}

std::string QueryCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
  return buffer.data();
}

// Falls back to the number as text when the user has no entry or the lookup fails, so the result
// is never an error.
std::string QueryUserName(std::uint32_t user) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->pw_name) : std::to_string(user);
}

std::string QueryGroupName(std::uint32_t group) {
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct group entry {};
  struct group* found = nullptr;
  // The limit is 16 MiB, more than for users, because a group's entry carries the names of its
  // members.
  while (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 24))
    buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->gr_name) : std::to_string(group);
}
