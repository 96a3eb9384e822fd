#pragma once
// The one way Keyquill replaces a file: a temporary file in the target's folder is written,
// flushed and synced, given the target's permissions, renamed over the target, and the folder is
// synced. On any failure the temporary file is removed and the previous file is left whole.
// A target that is a symbolic link is written through: the file it leads to is replaced in its
// own folder and the link stays. The temporary file is locked while it is written; temporary files
// of the same prefix that nobody holds locked (left by a replacement that died) are removed before
// the next replacement in their folder.
#include <QString>

#include <functional>
#include <utility>

class QIODevice;

namespace Keyquill {

// Writes the new content; raising (or leaving the device in error) fails the replacement.
using TReplaceWriter = std::function<void(QIODevice& ATemp)>;

// Replaces AFileName with what AWrite writes; the temporary file is named "<APrefix><n>.tmp" with
// the first free n. Raises EFileError when it fails.
void ReplaceFile(const QString& AFileName, const TReplaceWriter& AWrite,
                 const QString& ATempPrefix = QStringLiteral("Rplc"));

// Removes the temporary files of APrefix in AFolder that nobody holds locked (left by a replacement
// that died); the program's start calls it for the data folder.
void RemoveStaleTemporaries(const QString& AFolder, const QString& APrefix = QStringLiteral("Rplc"));

// The steps of a replacement, for the failure seam of tests.
enum class TReplaceStep { TempCreated = 1, Written = 2, Flushed = 3, Replacing = 4 };
// Called before each step with the temporary file's name; a test raises in it to simulate a
// failure there. Answers the hook it replaces; null removes it.
using TReplaceHook = std::function<void(TReplaceStep AStep, const QString& ATempName)>;
TReplaceHook SetReplaceHook(TReplaceHook AHook);

// Installs a hook for its lifetime and then puts the previous one back.
class TReplaceHookScope
{
public:
  explicit TReplaceHookScope(TReplaceHook AHook) : FPrevious(SetReplaceHook(std::move(AHook))) {}
  ~TReplaceHookScope() { SetReplaceHook(std::move(FPrevious)); }
  TReplaceHookScope(const TReplaceHookScope&) = delete;
  TReplaceHookScope& operator=(const TReplaceHookScope&) = delete;

private:
  TReplaceHook FPrevious;
};

// A hook that raises EFileError at AStep, to simulate a failure there.
TReplaceHook FailReplaceAt(TReplaceStep AStep);

} // namespace Keyquill
