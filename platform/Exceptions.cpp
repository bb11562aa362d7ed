/*
 * Raises the platform's list and abstract errors, turns errno values into system text and names an
 * exception's class for reports.
 */
#include "platform/Exceptions.h"

#include <cstring>
#include <new>

namespace tbx {

void RaiseListIndexError(long long index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void RaiseAbstractError() { throw EAbstractError(kAbstractErrorMessage); }

std::string SystemErrorText(int errorNumber) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

std::string ExceptionClassName(const std::exception& e) {
    // Family members report their own class through the virtual ClassName; a library allocation
    // failure is named EOutOfMemory, and anything else the generic Exception.
    if (auto* p = dynamic_cast<const Exception*>(&e)) return p->ClassName();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
    return "Exception";
}

}  // namespace tbx
