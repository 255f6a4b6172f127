#pragma once
// Creating the file of a recording. The destination folder may hold anything a user or another
// program put there, so the name's last component is never followed as a link and only a
// regular file is ever replaced. Main thread only (the writers' creation).

#include <string>

// Opens path for writing (and reading, when readToo), creating the file or emptying a regular
// file of that name. A link in the last component, even one that leads nowhere, a folder, a
// named pipe or a device is refused. Returns the descriptor (close-on-exec, blocking); throws
// WriterError "Can not open file: " with the system's reason.
int createRecordingFile(const std::string& path, bool readToo);

// Closes fd (when not negative) and removes path, but only while path still names the file fd
// has open: a writer whose creation failed leaves no empty file behind and never removes an
// entry that someone else has put there meanwhile.
void discardRecordingFile(int fd, const std::string& path);
