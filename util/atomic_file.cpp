#include "util/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>

bool writeFileAtomically(const std::string& path,
                         const std::function<bool(std::ostream&)>& body) {
  if (path.empty()) {
    std::cerr << "Cannot write a file with an empty name" << std::endl;
    return false;
  }
  // Same folder as the target, so that the rename cannot cross file systems.
  const std::string temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) {
      std::cerr << "Cannot open \"" << path << "\" for writing: " << std::strerror(errno)
                << std::endl;
      return false;
    }
    try {
      ok = body(out);
    } catch (const std::exception& e) {
      std::cerr << "Writing \"" << path << "\" failed: " << e.what() << std::endl;
      ok = false;
    }
    out.flush();
    ok = ok && out.good();
    out.close();
    ok = ok && !out.fail();
  }
  if (!ok) {
    std::cerr << "Writing \"" << path << "\" failed" << std::endl;
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::cerr << "Cannot replace \"" << path << "\": " << std::strerror(errno) << std::endl;
    std::remove(temp.c_str());
    return false;
  }
  return true;
}
