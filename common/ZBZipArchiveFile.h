#pragma once

// Opens zip archives for minizip through a reader of our own. minizip reads a directory record
// field by field, a few bytes at a time; through stdio every one of those reads is a locked call,
// which makes listing an archive of ten thousand entries take a tenth of a second. This reader
// serves them from a 64 KiB block read with pread, so reading the directory costs little more
// than the bytes themselves.

#include <unzip.h>

// Any thread. The archive at path (8-bit, as the file system takes it), or null when it cannot be
// opened or is no zip archive. Released with unzClose.
unzFile zipOpenArchiveFile(const char* path);
