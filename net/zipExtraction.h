#pragma once

// Any thread. True when the zip archive at the UTF-8 path holds an entry whose name ends in "cdg"
// in any letter case (CD+G graphics of a karaoke song). False when the archive cannot be opened or
// read, or when no entry matches.
bool zipContainsCdg(const char* utf8Path);

// Any thread. The name's last three characters are "cdg" in any letter case.
bool isCdgFileName(const char* name);
