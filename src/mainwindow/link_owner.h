// The program's link has one owner, the main window, and is replaced only through it. A link
// that something still runs on (a search pumping messages, a blocking read further up the stack)
// is not freed under it: its port is closed at once, so that its waits end with "link closed"
// and the new link can open the port, and the object itself goes once nothing uses it any more.
#pragma once

class tcol;

// Makes fresh the program's link (dev_link) and retires the one there was.
void replaceLink(tcol* fresh);
// Frees the retired links nothing uses any more; with force, all of them (program end).
void releaseRetiredLinks(bool force = false);
// Retired links not freed yet.
int retiredLinkCount();
