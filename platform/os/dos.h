// Control program services: files, directories, clock, beep and process end,
// with the OS/2 calling conventions the program is written against, provided
// on POSIX. Names are used unchanged; "/" separates directories. Called by
// poll/, console/ and the runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using APIRET = std::uint32_t;
using HFILE = int;

// The standard handles: input, output and error.
constexpr HFILE kStandardInput = 0;
constexpr HFILE kStandardOutput = 1;
constexpr HFILE kStandardError = 2;

constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_WRITE_PROTECT = 19;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_SEEK_ON_DEVICE = 132;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
constexpr APIRET ERROR_OPEN_FAILED = 110;

// Open actions.
constexpr std::uint32_t OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr std::uint32_t OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr std::uint32_t OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr std::uint32_t OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr std::uint32_t OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// Open modes.
constexpr std::uint32_t OPEN_ACCESS_READONLY = 0x0000;
constexpr std::uint32_t OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr std::uint32_t OPEN_ACCESS_READWRITE = 0x0002;
constexpr std::uint32_t OPEN_SHARE_DENYNONE = 0x0040;
constexpr std::uint32_t OPEN_FLAGS_NOINHERIT = 0x0080;
// Beyond the 16-bit modes: every write of the handle goes to the end of the
// file in one atomic append, so lines that other processes append to the same
// file are never overwritten.
constexpr std::uint32_t OPEN_FLAGS_APPEND = 0x00010000;
// The name's last part is never followed when it is a symbolic link: the open
// fails with ERROR_ACCESS_DENIED ("Too many levels of symbolic links").
constexpr std::uint32_t OPEN_FLAGS_NOFOLLOW = 0x00020000;
// Only a regular file opens: a FIFO, a device or a directory is closed again
// at once and fails with ERROR_ACCESS_DENIED ("Not a regular file").
constexpr std::uint32_t OPEN_FLAGS_REGULAR = 0x00040000;
// Reads of the handle never wait: one that finds no data ready fails
// ("Resource temporarily unavailable").
constexpr std::uint32_t OPEN_FLAGS_NONBLOCK = 0x00080000;

// File attributes.
constexpr std::uint32_t FILE_NORMAL = 0x0000;
constexpr std::uint32_t FILE_READONLY = 0x0001;
constexpr std::uint32_t FILE_DIRECTORY = 0x0010;
constexpr std::uint32_t FILE_ARCHIVED = 0x0020;

// Actions reported by DosOpen.
constexpr std::uint32_t FILE_EXISTED = 1;
constexpr std::uint32_t FILE_CREATED = 2;
constexpr std::uint32_t FILE_TRUNCATED = 3;

// Origins for DosSetFilePtr.
constexpr std::uint32_t FILE_BEGIN = 0;
constexpr std::uint32_t FILE_CURRENT = 1;
constexpr std::uint32_t FILE_END = 2;

// What the program uses of the FILESTATUS3 record: the attributes and size,
// and where the file lives (equal device and inode: the same file).
struct FILESTATUS3 {
  std::uint32_t attrFile = 0;
  std::int64_t cbFile = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Local date and time, as DosGetDateTime fills it.
struct DATETIME {
  std::uint8_t hours, minutes, seconds, hundredths;
  std::uint8_t day, month;
  std::uint16_t year;
  std::int16_t timezone;
  std::uint8_t weekday;
};

// Opens or creates a file. openFlags chooses between opening an existing file,
// creating a missing one and replacing one; openMode gives access (read-only,
// write-only, read-write); sharing never locks others out on POSIX, and
// OPEN_FLAGS_NOINHERIT is close-on-exec. A created file gets mode 0666 less the
// umask. Opening never waits (a FIFO without writer) and never makes a
// terminal the process's controlling terminal. Write access to a file without any write permission bit fails with
// ERROR_ACCESS_DENIED, whoever asks (the read-only attribute).
APIRET DosOpen(const std::string& name, HFILE* handle, std::uint32_t* action, std::uint32_t size,
               std::uint32_t attribute, std::uint32_t openFlags, std::uint32_t openMode);

// Reads up to count bytes; *actual is what was read (0 at the end of the file).
APIRET DosRead(HFILE handle, void* buffer, std::uint32_t count, std::uint32_t* actual);

// Writes count bytes with one write at the current position (at the end with
// OPEN_FLAGS_APPEND); *actual is what the system stored, possibly less.
APIRET DosWrite(HFILE handle, const void* buffer, std::uint32_t count, std::uint32_t* actual);

// Writes all count bytes, in as many writes as the system takes them;
// *actual is what was stored. A write that fails, or stores nothing, ends it
// with an error (ERROR_WRITE_FAULT when nothing was stored).
APIRET DosWriteAll(HFILE handle, const void* buffer, std::uint32_t count, std::uint32_t* actual);

// Handle types reported by DosQueryHType.
constexpr std::uint32_t HANDTYPE_FILE = 0;
constexpr std::uint32_t HANDTYPE_DEVICE = 1;
constexpr std::uint32_t HANDTYPE_PIPE = 2;

// What handle is open on: a file (a regular file on disk), a device (a
// terminal, /dev/null, ...) or a pipe (a FIFO, a socket).
APIRET DosQueryHType(HFILE handle, std::uint32_t* type);

// Moves the file pointer; *newPosition receives the position reached.
// ERROR_SEEK_ON_DEVICE where the file has no positions (a pipe, a file under
// /proc whose end is not known).
APIRET DosSetFilePtr(HFILE handle, std::int64_t offset, std::uint32_t origin, std::int64_t* newPosition);

APIRET DosClose(HFILE handle);

// Attributes (FILE_READONLY when no write permission bit is set, FILE_DIRECTORY)
// and size. ERROR_FILE_NOT_FOUND when there is no such name (ERROR_PATH_NOT_FOUND
// when a directory part is no directory).
APIRET DosQueryPathInfo(const std::string& name, FILESTATUS3* status);

// The same for the file open on handle.
APIRET DosQueryFileInfo(HFILE handle, FILESTATUS3* status);

// Returns after milliseconds ms.
void DosSleep(std::uint32_t milliseconds);

// Sounds frequency Hz for duration ms where a bell can sound (a window's bell,
// or a terminal on standard error) and returns after the duration; where
// nothing can sound it returns at once.
APIRET DosBeep(std::uint32_t frequency, std::uint32_t duration);

// Local date and time of the system clock.
APIRET DosGetDateTime(DATETIME* dateTime);

// Opens /dev/null on each of the standard handles 0, 1 and 2 that is closed,
// so that no file the program opens later takes their place.
void DosOpenStandardHandles();

// Ends the process with status (clipped to 0..255 by the system).
[[noreturn]] void DosExit(std::uint32_t status);

// The system's reason, as a text, for the last of these services that failed
// on the calling thread ("No such file or directory").
std::string QuerySystemErrorText();

// The owner and group of a file.
struct FileOwner {
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};

// True while the process runs with the rights of root.
bool ProcessIsPrivileged();

// Where the symbolic link name leads in the end, each link's target taken
// relative to the link's directory (the last target need not exist); name
// itself when it is no link. Fails when a link cannot be read or the chain
// is too long (a loop).
APIRET DosQueryLinkTarget(const std::string& name, std::string* target);

// Gives up root for good and takes owner's identity: owner.user as the
// user, and as the group the user's primary group from the user database with
// the user's supplementary groups (owner.group alone when the user has no
// entry there); real, effective and saved alike, for every thread of the
// process. Fails, with the system's
// reason, unless root can no longer be taken back afterwards.
APIRET DosAssumeIdentity(const FileOwner& owner);

// A directory held open for the run: names are opened, made and looked up
// relative to it, so that a rename or link put in its place later cannot
// move where they go. kCurrentDirectory stands for the process's current
// directory.
using HDIR = int;
constexpr HDIR kCurrentDirectory = -100;

// What a name in a directory is, seen without following a link at its end.
struct LevelInfo {
  enum Kind { kMissing, kDirectory, kLink, kRegular, kOther } kind = kMissing;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;       // permission bits with set-id and sticky bits (07777)
  std::uint32_t links = 0;      // names the file has (hard links)
  bool kernelLinks = false;     // a directory whose links the kernel makes (/proc): targets are no paths
};

// What name is in dir ("" or "." for dir itself), a link not followed:
// kMissing with ERROR_FILE_NOT_FOUND when there is no such name.
APIRET DosQueryLevel(HDIR dir, const std::string& name, LevelInfo* info);

// Opens the directory name in dir for walking: never through a link at its
// end (ERROR_ACCESS_DENIED, "Too many levels of symbolic links"), and no
// directory is ERROR_PATH_NOT_FOUND. "/" opens the root whatever dir is.
// The handle only serves as a place: it needs no read permission.
APIRET DosOpenDirLevel(HDIR dir, const std::string& name, HDIR* opened);

// Closes a directory handle; kCurrentDirectory and -1 are left alone.
void DosCloseDir(HDIR dir);

// The target of the link name in dir, as written in the link.
APIRET DosReadLinkAt(HDIR dir, const std::string& name, std::string* target);

// Makes the directory name in dir: 0 when it was created,
// ERROR_ACCESS_DENIED when the name exists, another non-zero code when it
// could not be created.
APIRET DosCreateDirAt(HDIR dir, const std::string& name);

// DosOpen for name in dir.
APIRET DosOpenAt(HDIR dir, const std::string& name, HFILE* handle, std::uint32_t* action, std::uint32_t size,
                 std::uint32_t attribute, std::uint32_t openFlags, std::uint32_t openMode);

// DosQueryPathInfo for name in dir: a link at its end is followed.
APIRET DosQueryPathInfoAt(HDIR dir, const std::string& name, FILESTATUS3* status);

// The current directory's absolute path; empty when it cannot be had.
std::string QueryCurrentDirectory();

// A user's and a group's name, or the number as text when it has none.
std::string QueryUserName(std::uint32_t user);
std::string QueryGroupName(std::uint32_t group);

// True when handle is a terminal (0 standard input, 1 output, 2 error).
bool IsTerminal(HFILE handle);

// True when handle writes to /dev/null: what goes there is lost anyway.
bool IsNullDevice(HFILE handle);

// True when a read of handle would not block (input waits, or its end came)
// within timeoutMs milliseconds.
bool WaitForHandleInput(HFILE handle, int timeoutMs);

// The fully qualified name of the running program file, links resolved.
std::string QueryProgramPath();

// The name of an existing file whose path differs from name only in ASCII
// letter case, component by component, exact matches first and, among several
// case-folded matches, the first in byte order. name itself when it exists or
// when nothing matches.
std::string ResolveNameCase(const std::string& name);

// Hands take the name of every entry of the directory open on dir but "."
// and "..", in the order the file system keeps them; a non-zero code when it
// cannot be read.
APIRET DosListDirectoryAt(HDIR dir, const std::function<void(const char* name)>& take);

// A watch of the names that appear in a directory: created, linked or moved
// into it, by this process or any other, from the moment the watch is set.
using HWATCH = int;
APIRET DosWatchDirectory(const std::string& dir, HWATCH* watch);
// The same for the directory open on dir (through /proc; fails without it).
APIRET DosWatchDirectoryAt(HDIR dir, HWATCH* watch);
// Hands take every name that appeared in the watched directory since the
// watch was set or last asked. ERROR_INVALID_HANDLE when the watch cannot tell
// them all any more (names were lost, or the directory itself was removed or
// renamed): it is closed then.
APIRET DosTakeDirectoryNames(HWATCH watch, const std::function<void(const char* name)>& take);
void DosCloseWatch(HWATCH watch);

// Lets test support watch every DosBeep before it sounds; a watcher that
// returns true keeps the beep silent.
using BeepWatcher = bool (*)(std::uint32_t frequency, std::uint32_t duration);
void SetBeepWatcher(BeepWatcher watcher);

// Lets the window layer sound beeps while a display is open; it returns true
// when it took the beep.
using BeepSink = bool (*)(std::uint32_t frequency, std::uint32_t duration);
void SetBeepSink(BeepSink sink);
