/*
 * Keeps one process-wide error report behind a mutex; showing a failure copies the report under
 * the lock and calls the copy outside it, else prints the exception's class name and message to
 * standard error.
 */
#include "platform/Application.h"

#include <cstdio>
#include <mutex>

#include "platform/Exceptions.h"

namespace tbx {

namespace {

std::mutex gReportMutex;
TErrorReportHandler gReport;

}  // namespace

void SetDefaultErrorReport(TErrorReportHandler handler) {
    std::lock_guard<std::mutex> guard(gReportMutex);
    gReport = std::move(handler);
}

void ShowDefaultErrorReport(const std::exception& error) {
    TErrorReportHandler report;
    {
        std::lock_guard<std::mutex> guard(gReportMutex);
        report = gReport;
    }
    if (report) {
        report(error);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", ExceptionClassName(error).c_str(), error.what());
}

}  // namespace tbx
