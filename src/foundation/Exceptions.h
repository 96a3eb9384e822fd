#pragma once
// The one exception base of the program: it carries the localized message shown to the user.
#include <QString>

#include <exception>
#include <string>

namespace Keyquill {

class EKeyquillError : public std::exception
{
public:
  explicit EKeyquillError(const QString& AMessage) : FMessage(AMessage), FUtf8(AMessage.toStdString()) {}
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  QString FMessage;
  std::string FUtf8;
};

// Files and streams that cannot be opened, read or written.
class EFileError : public EKeyquillError
{
public:
  using EKeyquillError::EKeyquillError;
};

} // namespace Keyquill
