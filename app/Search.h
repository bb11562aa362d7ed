#pragma once
// The GIF file search of the search command: the matches of a mask in one folder, or in a folder
// and, depth first, in all its subfolders.

#include <functional>
#include <string>

#include "platform/Classes.h"

namespace tbx {

// The folder string of a folder path: the path with a '/' at its end, added only when it has
// none, so the root's names begin with one '/'.
std::string FolderString(std::string folder);

// Appends to list the matches of mask in folder and, depth first, in all its subfolders: the
// files of a folder first, then the complete results of each subfolder in name order. Folders
// are never listed; folders whose names begin with a full stop are not descended into, nor
// folders on the kernel's pseudo file systems (IsPseudoFileSystem: /proc, /sys, /dev...). Links to
// folders are, unless the folder they lead to (device and inode) was searched already in this
// call, so a link loop ends and a linked sibling is searched once. The folder string may or may
// not end in '/'. goOn, if given, runs after each folder has been read; when it answers false the
// search ends there, and list holds what was found so far, in the same order.
void SearchWithSubfolders(TStringList& list, std::string folder, const std::string& mask,
                          const std::function<bool()>& goOn = nullptr);

// Appends to list every entry of folder (which must end in '/') that matches mask, folders
// included.
void SearchFolder(TStringList& list, const std::string& folder, const std::string& mask);

}  // namespace tbx
