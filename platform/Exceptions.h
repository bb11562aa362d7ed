#pragma once
// The platform's exception family. Every failure the program reports carries one message text;
// the class tells handlers what kind of failure it was.

#include <exception>
#include <memory>
#include <string>

namespace tbx {

// Clone makes an independent copy and Raise throws the object as its own class, so an error can
// be kept past its handler and raised again later (a thread keeps its body's error that way).
// Every class of the family comes from TBX_EXCEPTION_CLASS, which gives it both; a class written
// by hand must override them too, or its copies come out as its base class.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }
    virtual std::unique_ptr<Exception> Clone() const { return std::make_unique<Exception>(*this); }
    [[noreturn]] virtual void Raise() const { throw *this; }
    std::string Message;
};

#define TBX_EXCEPTION_CLASS(Name, Base)                                                             \
    class Name : public Base {                                                                      \
    public:                                                                                         \
        using Base::Base;                                                                           \
        const char* ClassName() const noexcept override { return #Name; }                           \
        std::unique_ptr<Exception> Clone() const override { return std::make_unique<Name>(*this); } \
        [[noreturn]] void Raise() const override { throw *this; }                                   \
    };

// Silent abort: handlers that see it stop without a report.
TBX_EXCEPTION_CLASS(EAbort, Exception)
// An operation a class leaves unimplemented was called.
TBX_EXCEPTION_CLASS(EAbstractError, Exception)
TBX_EXCEPTION_CLASS(EConvertError, Exception)
TBX_EXCEPTION_CLASS(EListError, Exception)
TBX_EXCEPTION_CLASS(EInvalidGraphic, Exception)
TBX_EXCEPTION_CLASS(EInvalidGraphicOperation, Exception)
TBX_EXCEPTION_CLASS(EOutOfResources, Exception)
TBX_EXCEPTION_CLASS(EOutOfMemory, Exception)
TBX_EXCEPTION_CLASS(EStreamError, Exception)
TBX_EXCEPTION_CLASS(EFOpenError, EStreamError)
TBX_EXCEPTION_CLASS(EFCreateError, EStreamError)
TBX_EXCEPTION_CLASS(EReadError, EStreamError)
TBX_EXCEPTION_CLASS(EWriteError, EStreamError)

// "List index out of bounds (%d)" with the index in place of %d.
[[noreturn]] void RaiseListIndexError(long long index);

// The message of the abstract-operation error.
inline constexpr const char* kAbstractErrorMessage = "Abstract error";
[[noreturn]] void RaiseAbstractError();

// Text of an errno value, as the operating system words it.
std::string SystemErrorText(int errorNumber);

// Class name and message of any exception, for reports and tools.
std::string ExceptionClassName(const std::exception& e);

}  // namespace tbx
