#pragma once

#include <string>

// On a fatal signal (segmentation fault, bus error, illegal instruction, arithmetic fault,
// abort) the program writes a short note to "<logsFolder>/crash_note.txt": the signal, the thread
// and a backtrace. Only async-signal-safe calls run in the handler; the signal then takes its
// usual course (core dump, exit status). Nothing is sent anywhere. Start-up, main thread.
void installCrashNote(const std::string& logsFolder);
