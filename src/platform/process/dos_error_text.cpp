/*
 * Maps a DOS error code to a fixed lower-case phrase without a closing full stop, so that a caller
 * can put it after a file name or message.
 */
#include "platform/process/dos_error_text.h"

namespace platform::process {

std::string DosErrorText(DosError error) {
  switch (error) {
    // Success has a phrase too, so passing it does not produce a numbered error.
    case kNoError:
      return "no error";
    case kInvalidFunction:
      return "invalid function";
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kInvalidHandle:
      return "invalid handle";
    case kInsufficientMemory:
      return "insufficient memory";
    case kInvalidDrive:
      return "invalid drive";
    case kRemoveCurrentDirectory:
      return "attempt to remove the current directory";
    case kNotSameDevice:
      return "not same device";
    case kNoMoreFiles:
      return "no more files";
    case kWriteProtected:
      return "write protected";
    case kDriveNotReady:
      return "drive not ready";
    case kWriteFault:
      return "write fault";
    case kReadFault:
      return "read fault";
    case kDiskFull:
      return "disk full";
    case kFileExists:
      return "file exists";
    // A code without a case keeps its decimal number, so the user can still report it; giving it
    // words takes a new case above.
    default:
      return "DOS error " + std::to_string(error);
  }
}

}  // namespace platform::process
