#pragma once
#include <string>

// Reading a user's input file whole. Only a regular file is read: a FIFO
// would block the open until some writer came, a device can stream without
// end, and neither (nor a folder) holds a model, project or configuration.
enum class FileRead {
  Ok,
  CannotOpen,  // missing, unreadable, a bad name
  NotRegular,  // a folder, FIFO, socket or device
  Failed,      // a read error, or out of memory
};

// Fills `content` with the file's bytes on Ok; otherwise `content` is
// untouched and `error` says why, in words for a message after the file name.
FileRead readRegularFile(const std::string& path, std::string& content, std::string& error);
