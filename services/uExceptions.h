// SPDX-License-Identifier: GPL-3.0-or-later
// Error classes of the program. Every error carries its message text; the
// class name is kept so that logs can say which kind of failure it was.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace rw {

class Exception : public std::exception {
public:
  explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}
  // AInner is the error that caused this one; reports join their messages.
  Exception(std::string AMessage, std::exception_ptr AInner)
      : FMessage(std::move(AMessage)), FInner(std::move(AInner)) {}

  const char *what() const noexcept override { return FMessage.c_str(); }
  const std::string &Message() const noexcept { return FMessage; }
  std::exception_ptr Inner() const noexcept { return FInner; }
  virtual const char *ClassName() const noexcept { return "Exception"; }

private:
  std::string FMessage;
  std::exception_ptr FInner;
};

#define RW_DECLARE_EXCEPTION(AName, ABase)                                     \
  class AName : public ABase {                                                 \
  public:                                                                      \
    using ABase::ABase;                                                        \
    const char *ClassName() const noexcept override { return #AName; }         \
  }

RW_DECLARE_EXCEPTION(EAbort, Exception);
RW_DECLARE_EXCEPTION(EArgumentException, Exception);
RW_DECLARE_EXCEPTION(EInvalidOpException, Exception);
RW_DECLARE_EXCEPTION(ETimeOutException, Exception);
RW_DECLARE_EXCEPTION(EConvertError, Exception);
RW_DECLARE_EXCEPTION(EOSError, Exception);
RW_DECLARE_EXCEPTION(EIOException, Exception);
RW_DECLARE_EXCEPTION(EDirectoryNotFoundException, EIOException);

// Malformed text: "<leading> 'a', 'b' or 'c' expected but token 'x' found."
class EParseError : public Exception {
public:
  using Exception::Exception;
  EParseError(const std::string &ALeadingText,
              const std::vector<std::string> &AExpected,
              const std::string &AFound);
  const char *ClassName() const noexcept override { return "EParseError"; }

  static std::string FormatMessage(const std::string &ALeadingText,
                                   const std::vector<std::string> &AExpected,
                                   const std::string &AFound);
};

// The messages of an error and of every inner error, in order from the
// outermost. Works for any std::exception, not only ours.
std::vector<std::string> ExceptionMessages(const std::exception_ptr &AError);

// The I/O error text of the system error number: "I/O:  <n> – <message>".
std::string IOErrorText(int AErrorNumber);
// The system's text for an error number ("Exec format error"); safe on any
// thread, unlike strerror.
std::string SystemErrorText(int AErrorNumber);

} // namespace rw
