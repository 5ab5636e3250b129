#pragma once
#include <functional>
#include <ostream>
#include <string>

// Writes a file through a temporary beside the target, renamed over it only
// when every write and the close succeeded, so that a failed save never
// leaves a truncated file in place of the one the user had. On failure a
// message naming the file goes to standard error and the target is untouched.
// The body returns false to abandon the write.
bool writeFileAtomically(const std::string& path,
                         const std::function<bool(std::ostream&)>& body);
