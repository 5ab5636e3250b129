#pragma once
#include <functional>
#include <ostream>
#include <string>

// Writes a file so that a failed save leaves the file the user had: the text
// goes to a temporary beside the target, which is synced and renamed over it
// only when every write succeeded. The new file keeps the old one's
// permission bits, and its owner and group where the process may set them; a
// new file gets the mode of an ordinary create (0666 less the umask).
// Symbolic links are followed, also dangling ones: the file they name is
// replaced and the links stay. Where a replacement would cut the file off
// from its users (a file with more than one hard link, or not a regular
// file) or the folder takes no new file, the existing file is rewritten in
// place once the whole text is known; only a failure during that rewrite can
// leave it damaged, and its message says so. Every failure prints one message
// naming the file and the system's reason on standard error, and leaves no
// temporary behind. The body returns false to abandon the write; the old file
// then stays.
bool writeFileAtomically(const std::string& path,
                         const std::function<bool(std::ostream&)>& body);
