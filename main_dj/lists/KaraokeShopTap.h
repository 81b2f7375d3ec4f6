#pragma once

// Start-up: a tap on a song of the karaoke song shop in any track list goes to the song shop's
// browser plugin, which moves the song into or out of its Shopping Cart. Shutdown puts the track
// list's stand-in back. GUI thread.
void installKaraokeShopTap();
void removeKaraokeShopTap();
