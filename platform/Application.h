#pragma once
// The program's default error report: where a failure that nothing caught ends. The window
// installs one that shows the report box; without one, the report goes to standard error.

#include <exception>
#include <functional>

namespace tbx {

using TErrorReportHandler = std::function<void(const std::exception& error)>;

// Installs the report (none: back to standard error).
void SetDefaultErrorReport(TErrorReportHandler handler);
// Hands a failure to the default error report. Called on the main thread.
void ShowDefaultErrorReport(const std::exception& error);

}  // namespace tbx
