#pragma once
// Starting the program at log-in: an entry of the desktop's start-up list, named after the
// executable.
namespace Keyquill {

class IAutoStart
{
public:
  virtual ~IAutoStart() = default;
  virtual bool Exists() const = 0;
  // Makes an entry that starts the executable without arguments; false when it cannot.
  virtual bool Create() const = 0;
  // True when no entry is left (also when there was none).
  virtual bool Delete() const = 0;
};

} // namespace Keyquill
