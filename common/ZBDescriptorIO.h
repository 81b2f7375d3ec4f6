#pragma once

#include <cstddef>

// Whole transfers on a file descriptor: the system calls may stop after part of the bytes or be
// interrupted by a signal, and these go on until everything is moved. Any thread.

// Writes size bytes; the count written, short only when the descriptor refuses more (errno then
// says why, ENOSPC when a write took nothing without reporting an error).
size_t writeToDescriptor(int fd, const void* data, size_t size);

// Reads up to size bytes; the count read, short at the end of the file or on an error (errno
// then says which error).
size_t readFromDescriptor(int fd, void* data, size_t size);
