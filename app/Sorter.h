#pragma once
// The sorter's commands as far as they need no window: which folder strings name a folder of the
// file system, the frame-count classification of found files, and the wording of error reports.

#include <functional>
#include <string>

#include "platform/Classes.h"

namespace tbx {

// A folder tree answers a name that is no path for nodes outside the file system (the computer
// itself). Such a name must never reach the file system, where it would resolve against the
// working directory; only absolute paths name folders.
inline bool IsFileSystemFolder(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

// Loads every name of found into one picture, counting its frames without decoding them
// (LoadFramesOnlyFromPath), and appends those with more than two frames to animated. Files the
// GIF reader rejects (GIFException, EAbstractError) are skipped; any other failure ends the pass
// and propagates. afterEachFile runs after every classified or skipped file.
void ClassifyAnimated(const TStringList& found, TStringList& animated, const std::function<void()>& afterEachFile);

// The text of the default error report: the message, with a full stop added when its last byte
// comes after '.' (so a letter gets one, "!" or a blank does not).
std::string ErrorReportText(std::string message);

}  // namespace tbx
