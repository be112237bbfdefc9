#include "poll/directories.h"

#include <vector>

namespace {

constexpr char kSeparator = '/';
constexpr std::uint32_t kBeepFrequency = 440;
constexpr std::uint32_t kBeepDuration = 500;
constexpr int kMaxLinks = 40;    // as the system allows on one path
constexpr int kMaxRetries = 8;   // a level swapped between look-up and open

constexpr std::uint32_t kGroupWrite = 0020;
constexpr std::uint32_t kOtherWrite = 0002;
constexpr std::uint32_t kOtherSearch = 0001;
constexpr std::uint32_t kSticky = 01000;

// One name still to walk: from the path as written (made when missing, and
// logged under the path's text up to it), or from a link's target.
struct Step {
  std::string name;
  bool own = false;
  std::string::size_type end = 0;  // for own steps: where the name ends in the path
};

// The steps of text, in walking order, pushed so that the first comes last.
void PushSteps(std::vector<Step>& todo, const std::string& text, bool own) {
  std::vector<Step> steps;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    auto slash = text.find(kSeparator, start);
    if (slash == std::string::npos) slash = text.size();
    if (slash > start) steps.push_back(Step{text.substr(start, slash - start), own, slash});
    start = slash + 1;
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) todo.push_back(*it);
}

// The levels walked so far, each open, with the text each is shown by.
struct Levels {
  std::vector<HDIR> dirs;
  std::vector<bool> shared;  // the level is a sticky directory others may write
  std::vector<std::string> shown;
  Levels() = default;
  Levels(const Levels&) = delete;
  Levels& operator=(const Levels&) = delete;
  ~Levels() { Reset(); }
  HDIR Top() const { return dirs.empty() ? kCurrentDirectory : dirs.back(); }
  // The text of name in the level on top.
  std::string Shown(const std::string& name) const {
    if (shown.empty() || shown.back().empty()) return name;
    return shown.back() == "/" ? "/" + name : shown.back() + "/" + name;
  }
  void Push(HDIR dir, bool isShared, std::string text) {
    dirs.push_back(dir);
    shared.push_back(isShared);
    shown.push_back(std::move(text));
  }
  void Pop() {
    DosCloseDir(dirs.back());
    dirs.pop_back();
    shared.pop_back();
    shown.pop_back();
  }
  void Reset() {
    while (!dirs.empty()) Pop();
  }
};

bool IsShared(const LevelInfo& level) {
  return level.kind == LevelInfo::kDirectory && (level.mode & kSticky) != 0 &&
         (level.mode & (kGroupWrite | kOtherWrite)) != 0;
}

// Opens "/" as the first level, checked as root asks.
APIRET StartAtRoot(PathWalk& walk, Levels& levels) {
  levels.Reset();
  HDIR root = -1;
  APIRET rc = DosOpenDirLevel(kCurrentDirectory, "/", &root);
  if (rc != NO_ERROR) return rc;
  LevelInfo info;
  rc = DosQueryLevel(root, "", &info);
  levels.Push(root, IsShared(info), "/");
  if (rc != NO_ERROR) return rc;
  if ((info.mode & kOtherSearch) == 0) walk.readableByAll = false;
  if (walk.asRoot) {
    const std::string why = CheckTrustedLevel(info);
    if (!why.empty()) {
      walk.refusal = "/ " + why;
      return ERROR_ACCESS_DENIED;
    }
  }
  return NO_ERROR;
}

// What a walk found at its end.
struct WalkEnd {
  std::string name;         // the last name, in the directory on top
  bool followLast = false;  // a kernel's link, opened through
  bool created = false;     // the last level was made by this walk
};

// The walk itself: every step up to the last, which is opened as a
// directory (wantFile false) or left for the caller (wantFile true).
APIRET Walk(PathWalk& walk, const std::string& path, bool wantFile, Levels& levels, WalkEnd& end) {
  std::vector<Step> todo;
  std::string start = path;
  if (walk.asRoot && !start.empty() && start[0] != kSeparator) {
    // Checked from the top: the current directory's own levels count.
    const std::string here = QueryCurrentDirectory();
    if (here.empty()) return ERROR_PATH_NOT_FOUND;
    PushSteps(todo, path, true);
    std::vector<Step> above;
    PushSteps(above, here, false);
    todo.insert(todo.end(), above.begin(), above.end());
    start = "/";
  } else {
    PushSteps(todo, path, true);
  }
  if (!start.empty() && start[0] == kSeparator) {
    const APIRET rc = StartAtRoot(walk, levels);
    if (rc != NO_ERROR) return rc;
  } else {
    // The current directory, held as the bottom level: ".." above it is a
    // level of its own.
    HDIR here = -1;
    const APIRET rc = DosOpenDirLevel(kCurrentDirectory, ".", &here);
    if (rc != NO_ERROR) return rc;
    levels.Push(here, false, "");
  }
  int links = 0;
  int retries = 0;
  while (!todo.empty()) {
    const Step step = todo.back();
    const bool last = todo.size() == 1;
    if (step.name == ".") {
      todo.pop_back();
      if (last && !wantFile) break;
      continue;
    }
    if (step.name == "..") {
      todo.pop_back();
      if (levels.dirs.size() > 1) {
        levels.Pop();
      } else if (levels.shown.back() != "/") {
        // Above the current directory, in a walk without root's checks
        // (those start from the top): the level above takes its place.
        HDIR up = -1;
        const APIRET rc = DosOpenDirLevel(levels.Top(), "..", &up);
        if (rc != NO_ERROR) return rc;
        const std::string text = levels.shown.back().empty() ? ".." : levels.shown.back() + "/..";
        levels.Pop();
        levels.Push(up, false, text);
      }
      if (last && !wantFile) break;
      continue;
    }
    const bool inShared = !levels.shared.empty() && levels.shared.back();
    const std::string shown = step.own ? path.substr(0, step.end) : levels.Shown(step.name);
    LevelInfo info;
    APIRET rc = DosQueryLevel(levels.Top(), step.name, &info);
    if (rc == ERROR_FILE_NOT_FOUND && last && wantFile) {
      walk.lastInShared = inShared;
      end.name = step.name;
      return NO_ERROR;  // the caller's open tells what is missing
    }
    if (rc == ERROR_FILE_NOT_FOUND && step.own && walk.log != nullptr) {
      rc = DosCreateDirAt(levels.Top(), step.name);
      if (rc == NO_ERROR) {
        WriteLog(*walk.log, '#', "Create path " + shown);
        if (last) end.created = true;
      } else if (rc != ERROR_ACCESS_DENIED) {  // not made by another meanwhile
        return rc;
      }
      rc = DosQueryLevel(levels.Top(), step.name, &info);
    }
    if (rc != NO_ERROR) return rc;
    if (info.kind == LevelInfo::kLink) {
      if (walk.asRoot) {
        const std::string why = CheckTrustedLevel(info);
        if (!why.empty()) {
          walk.refusal = shown + " " + why;
          return ERROR_ACCESS_DENIED;
        }
      }
      LevelInfo here;
      if (last && wantFile && DosQueryLevel(levels.Top(), "", &here) == NO_ERROR && here.kernelLinks) {
        end.name = step.name;
        end.followLast = true;
        return NO_ERROR;
      }
      if (++links > kMaxLinks) {
        // A loop: the open of the link itself fails with the system's reason.
        HDIR refused = -1;
        rc = DosOpenDirLevel(levels.Top(), step.name, &refused);
        DosCloseDir(refused);
        return rc != NO_ERROR ? rc : ERROR_ACCESS_DENIED;
      }
      std::string target;
      rc = DosReadLinkAt(levels.Top(), step.name, &target);
      if (rc != NO_ERROR) return rc;
      todo.pop_back();
      PushSteps(todo, target, false);
      if (!target.empty() && target[0] == kSeparator) {
        rc = StartAtRoot(walk, levels);
        if (rc != NO_ERROR) return rc;
      }
      continue;
    }
    if (last && wantFile) {
      // In a sticky directory that others may write, only root's names are
      // root's choice (the caller checks again what it opened).
      walk.lastInShared = inShared;
      if (walk.asRoot && inShared && info.user != 0) {
        walk.refusal = shown + " " + CheckTrustedLevel(info);
        return ERROR_ACCESS_DENIED;
      }
      end.name = step.name;
      return NO_ERROR;
    }
    if (info.kind != LevelInfo::kDirectory) {
      // The walk passes through directories only: the open tells why not.
      HDIR refused = -1;
      rc = DosOpenDirLevel(levels.Top(), step.name, &refused);
      DosCloseDir(refused);
      return rc != NO_ERROR ? rc : ERROR_PATH_NOT_FOUND;
    }
    HDIR next = -1;
    rc = DosOpenDirLevel(levels.Top(), step.name, &next);
    if (rc != NO_ERROR) {
      // Swapped for a link or a file between the look-up and the open: look again.
      if ((rc == ERROR_ACCESS_DENIED || rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND) &&
          ++retries < kMaxRetries)
        continue;
      return rc;
    }
    // What was opened is what counts, whatever the name shows now.
    rc = DosQueryLevel(next, "", &info);
    if (rc != NO_ERROR) {
      DosCloseDir(next);
      return rc;
    }
    if (walk.asRoot) {
      const std::string why = CheckTrustedLevel(info);
      if (!why.empty()) {
        DosCloseDir(next);
        walk.refusal = shown + " " + why;
        return ERROR_ACCESS_DENIED;
      }
    }
    if ((info.mode & kOtherSearch) == 0) walk.readableByAll = false;
    levels.Push(next, IsShared(info), shown);
    retries = 0;
    todo.pop_back();
  }
  return NO_ERROR;
}

// The open top level of a walk, handed to the caller.
HDIR TakeTop(Levels& levels) {
  const HDIR top = levels.dirs.back();
  levels.dirs.back() = -1;  // handed over: not closed with the others
  return top;
}

}  // namespace

std::string CheckTrustedLevel(const LevelInfo& level) {
  if (level.kind == LevelInfo::kLink) {
    return level.user == 0 ? std::string() : "is a link made by " + QueryUserName(level.user);
  }
  if (level.user != 0) return "is writable by " + QueryUserName(level.user);
  const bool sticky = level.kind == LevelInfo::kDirectory && (level.mode & kSticky) != 0;
  if (sticky) return std::string();  // others' names there are refused one by one
  if ((level.mode & kOtherWrite) != 0) return "is writable by everyone";
  if ((level.mode & kGroupWrite) != 0) return "is writable by group " + QueryGroupName(level.group);
  return std::string();
}

Made OpenDirectoryPath(PathWalk& walk, const std::string& path, HDIR* dir) {
  *dir = -1;
  Levels levels;
  WalkEnd end;
  const APIRET rc = path.empty() ? ERROR_PATH_NOT_FOUND : Walk(walk, path, false, levels, end);
  if (rc != NO_ERROR) {
    if (walk.failure.empty()) walk.failure = walk.refusal.empty() ? QuerySystemErrorText() : "not used as root";
    if (walk.log != nullptr && walk.refusal.empty()) {
      WriteLog(*walk.log, '!', "Can't not create path " + path, walk.failure);
      BeepFailure();
    }
    return Made::kFailed;
  }
  *dir = TakeTop(levels);
  return end.created ? Made::kCreated : Made::kFound;
}

APIRET WalkToFile(PathWalk& walk, const std::string& path, HDIR* dir, std::string* name, bool* followLast) {
  *dir = -1;
  Levels levels;
  WalkEnd end;
  APIRET rc = path.empty() ? ERROR_FILE_NOT_FOUND : Walk(walk, path, true, levels, end);
  if (rc == NO_ERROR && end.name.empty()) {
    walk.failure = "Is a directory";  // the path ends in ".", ".." or "/"
    return ERROR_ACCESS_DENIED;
  }
  if (rc != NO_ERROR) {
    if (walk.failure.empty()) walk.failure = walk.refusal.empty() ? QuerySystemErrorText() : "not used as root";
    return rc;
  }
  *dir = TakeTop(levels);
  *name = end.name;
  *followLast = end.followLast;
  return NO_ERROR;
}

std::string CheckSharedFile(HFILE handle, const std::string& shown) {
  LevelInfo info;
  if (DosQueryLevel(handle, "", &info) != NO_ERROR) return shown + " cannot be looked up";
  if (info.user != 0) return shown + " " + CheckTrustedLevel(info);
  // Another name of a root file, put there by someone else.
  if (info.kind != LevelInfo::kRegular || info.links != 1) return shown + " is no file of its own";
  return std::string();
}

void BeepFailure() { DosBeep(kBeepFrequency, kBeepDuration); }

MadePath MakePath(Log& log, const std::string& path) {
  PathWalk walk;
  walk.asRoot = ProcessIsPrivileged();
  if (path.find(kSeparator) != std::string::npos) walk.log = &log;
  MadePath made;
  made.made = OpenDirectoryPath(walk, path, &made.dir);
  made.refusal = walk.refusal;
  made.failure = walk.failure;
  if (!made.refusal.empty()) TellRefusal(log, made.refusal);
  return made;
}

void TellRefusal(Log& log, const std::string& refusal) {
  NoteFailure(log);
  if (!log.refusalsTold.insert(refusal).second) return;
  WriteErrorLine("not used as root: " + refusal);
}

bool QueryPlaceOwner(const std::string& path, FileOwner& owner) {
  // From the top, level by level, as far as the place exists: the deepest
  // level is whose the place is. A link on the way is its maker's, who can
  // point it anywhere; one that root made counts as where it leads. A name
  // that another user put in a sticky directory (/tmp) decides nothing:
  // anybody could have put it there (the place stays root's, whose run then
  // refuses it).
  std::vector<Step> todo;
  PushSteps(todo, path, false);
  if (path.empty() || path[0] != kSeparator) {
    const std::string here = QueryCurrentDirectory();
    if (here.empty()) return false;
    std::vector<Step> above;
    PushSteps(above, here, false);
    todo.insert(todo.end(), above.begin(), above.end());
  }
  PathWalk walk;
  Levels levels;
  if (StartAtRoot(walk, levels) != NO_ERROR) return false;
  LevelInfo info;
  if (DosQueryLevel(levels.Top(), "", &info) != NO_ERROR) return false;
  owner = FileOwner{info.user, info.group};
  int links = 0;
  while (!todo.empty()) {
    const Step step = todo.back();
    todo.pop_back();
    if (step.name == ".") continue;
    if (step.name == "..") {
      if (levels.dirs.size() > 1) levels.Pop();
      continue;
    }
    const bool inShared = levels.shared.back();
    if (DosQueryLevel(levels.Top(), step.name, &info) != NO_ERROR) return true;  // the nearest existing level
    if (inShared && info.user != 0) {
      owner = FileOwner{};
      return true;
    }
    if (info.kind == LevelInfo::kLink) {
      if (info.user != 0) {
        owner = FileOwner{info.user, info.group};
        return true;
      }
      std::string target;
      if (++links > kMaxLinks || DosReadLinkAt(levels.Top(), step.name, &target) != NO_ERROR) return true;
      PushSteps(todo, target, false);
      if (!target.empty() && target[0] == kSeparator && StartAtRoot(walk, levels) != NO_ERROR) return true;
      continue;
    }
    owner = FileOwner{info.user, info.group};
    if (info.kind != LevelInfo::kDirectory || todo.empty()) return true;
    HDIR next = -1;
    if (DosOpenDirLevel(levels.Top(), step.name, &next) != NO_ERROR) return true;
    // What was opened counts, should the name have been swapped meanwhile.
    if (DosQueryLevel(next, "", &info) == NO_ERROR) owner = FileOwner{info.user, info.group};
    levels.Push(next, IsShared(info), step.name);
  }
  return true;
}
