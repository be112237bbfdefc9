// The configuration reader on any file, written to disk and loaded as the
// program loads TREVOX.CFG: it applies or names an error, and what it applies
// keeps to the program's rules.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "poll/config.h"
#include "poll/textfiles.h"

namespace {

const std::string& ConfigPath() {
  static const std::string path = [] {
    // Under TMPDIR, which tools/fuzz.sh points at a folder it removes.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/trevox-fuzz-config-XXXXXX";
    const char* dir = ::mkdtemp(pattern.data());
    if (dir == nullptr) std::abort();
    return std::string(dir) + "/TREVOX.CFG";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const LoadedFile file = LoadFile(ConfigPath());
  if (file.size != static_cast<std::int32_t>(size)) std::abort();
  if (file.size <= 0) return 0;
  const ConfigurationRead read = ApplyConfiguration(file);
  if (read.error) {
    if (read.error->text.empty() || read.error->text.size() > kMaxText) std::abort();
    return 0;
  }
  const Configuration& config = read.values;
  if (config.outboundDir.size() > kMaxText || config.logFileName.size() > kMaxText) std::abort();
  if (config.outboundDir.find('\0') != std::string::npos || config.logFileName.find('\0') != std::string::npos) std::abort();
  if (config.flowExtension.size() != 3 || config.flowExtension.substr(1) != "lo") std::abort();
  if (std::string("icdfhICDFH").find(config.flowExtension[0]) == std::string::npos) std::abort();
  return 0;
}
